#pragma once

// The settings page "KI & Integrationen": external access, its level and the transcript release, the two
// provider accounts (key, model, fallback), the token limit, the chat window's button and the activity
// list of outside calls. It keeps nothing of its own but the typed key and model of each provider block;
// every control reads and writes the external access service or the in-app AI. Main thread only.
//
// The composition gives it to the settings window through StudioSettingsWindow::aiPage, since Settings lies below
// ExternalAccess. ExternalActivityList shows the host's log through ExternalActivityModel (times in ICU's medium
// style); the pages share their plain-text label helpers (Settings/SettingsLabels.hpp).

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "AIProviders/ProviderSupport.hpp"
#endif

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>

#include <map>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace KorvelPodcast {

class ExternalAccessService;
class ExternalActivityLog;
class InAppAIService;
class StudioStore;

// The host's activity log as a list, newest first, one row per entry; times in the locale's medium style.
class ExternalActivityModel final : public QAbstractListModel {
    Q_OBJECT

  public:
    explicit ExternalActivityModel(ExternalActivityLog& log, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The line as shown: time, client, action and result (with " · ×n" for a run of calls).
    QString line(int row) const;
    bool ok(int row) const;
    // The time of day in ICU's medium time style of the default locale.
    static QString timeText(double unixSeconds);

  private:
    QPointer<ExternalActivityLog> log_;
};

class ExternalActivityList final : public QWidget {
    Q_OBJECT

  public:
    explicit ExternalActivityList(ExternalActivityLog& log, QWidget* parent = nullptr);

  private:
    ExternalActivityModel* model_ = nullptr;
    QLabel* empty_ = nullptr;
    QListView* list_ = nullptr;
};

class AIIntegrationSettings final : public QWidget {
    Q_OBJECT

  public:
    // The offered limits per message, 0 for none, in this order.
    static constexpr std::int64_t tokenLimits[] = {25000, 50000, 100000, 200000, 500000, 1000000, 0};
    static QString tokenLimitLabel(std::int64_t limit);

    explicit AIIntegrationSettings(StudioStore& store, QWidget* parent = nullptr);

    void refresh();

  private:
    struct Block {
        QLabel* title = nullptr;
        QLineEdit* key = nullptr;
        QPushButton* save = nullptr;
        QPushButton* remove = nullptr;
        QLabel* status = nullptr;
        QLineEdit* model = nullptr;
        QPushButton* apply = nullptr;
    };
    QWidget* accessSection();
    QWidget* rightsSection();
    QWidget* inAppSection();
    QWidget* providerBlock(AIProviders::ProviderKind kind);
    void applyModel(AIProviders::ProviderKind kind);

    QPointer<StudioStore> store_;
    QPointer<ExternalAccessService> access_service_;
    QPointer<InAppAIService> service_;
    bool refreshing_ = false;
    QCheckBox* access_ = nullptr;
    QLabel* statusDot_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* clients_ = nullptr;
    QLabel* detail_ = nullptr;
    QPushButton* copy_ = nullptr;
    QButtonGroup* levels_ = nullptr;
    QLabel* levelText_ = nullptr;
    QCheckBox* transcript_ = nullptr;
    QLabel* transcriptText_ = nullptr;
    QCheckBox* confirm_ = nullptr;
    QButtonGroup* providers_ = nullptr;
    std::map<AIProviders::ProviderKind, Block> blocks_;
    QCheckBox* fallback_ = nullptr;
    QLabel* fallbackText_ = nullptr;
    QComboBox* tokenLimit_ = nullptr;
    QPushButton* open_ = nullptr;
    QLabel* readiness_ = nullptr;
    ExternalActivityList* activity_ = nullptr;
};

} // namespace KorvelPodcast
