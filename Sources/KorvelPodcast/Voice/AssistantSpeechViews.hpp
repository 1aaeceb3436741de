#pragma once

// The voice output's views: the settings block (switches, voice, tempo, volume, output device and channel
// pair, the headphone mark, the neural voice's state, explanations, warnings and the probe) and the compact
// line the assistant panel shows while the assistant speaks. Both read the voice output display and call
// its operations; what lies above this folder (the assistant's switch, the probe line through the store's
// speaking road, the end of a line for turn-taking) comes in through the hooks. Main thread only.
//
// Until the assistant has its own settings section, the root shows the block under "KI & Integrationen".

#include "KorvelPodcast/Voice/AssistantSpeech.hpp"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;

namespace KorvelPodcast {

struct AssistantSpeechHooks {
    std::function<bool()> assistantEnabled;
    // Speaks the probe line through the store's speaking road.
    std::function<void(const std::string&)> probe;
    // A line was stopped by the user: turn-taking goes on.
    std::function<void()> ended;
    // The output the production plays on (0: the system default).
    std::uint32_t productionOutput = 0;
};

class AssistantSpeechSettings final : public QWidget {
    Q_OBJECT

  public:
    AssistantSpeechSettings(AssistantSpeechDisplay& speech, AssistantSpeechHooks hooks,
                            QWidget* parent = nullptr);

    // The texts as shown (for the views' tests).
    QString voiceText() const;
    QString outputText() const;
    bool sharesProductionOutput() const;
    QString pairTitle(std::int64_t firstChannel, const AssistantSpeechDevice& device) const;
    void refresh();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    const AssistantSpeechDevice* chosenDevice() const;
    void refreshNeural();

    AssistantSpeechDisplay& speech_;
    AssistantSpeechHooks hooks_;
    bool refreshing_ = false;
    QCheckBox* enabled_ = nullptr;
    QCheckBox* status_ = nullptr;
    QComboBox* voice_ = nullptr;
    QLabel* voiceText_ = nullptr;
    QWidget* neural_ = nullptr;
    QLabel* neuralStatus_ = nullptr;
    QProgressBar* neuralProgress_ = nullptr;
    QPushButton* neuralDownload_ = nullptr;
    QLabel* neuralNote_ = nullptr;
    QLabel* neuralNotice_ = nullptr;
    QLabel* neuralMissing_ = nullptr;
    QSlider* rate_ = nullptr;
    QLabel* ratePercent_ = nullptr;
    QSlider* volume_ = nullptr;
    QLabel* volumePercent_ = nullptr;
    QComboBox* output_ = nullptr;
    QLabel* channelLabel_ = nullptr;
    QComboBox* channel_ = nullptr;
    QCheckBox* headphones_ = nullptr;
    QLabel* echo_ = nullptr;
    QLabel* outputText_ = nullptr;
    QLabel* shares_ = nullptr;
    QPushButton* probe_ = nullptr;
    QPushButton* stop_ = nullptr;
    QLabel* notice_ = nullptr;
};

class AssistantSpeakingLine final : public QWidget {
    Q_OBJECT

  public:
    AssistantSpeakingLine(AssistantSpeechDisplay& speech, std::function<void()> ended,
                          QWidget* parent = nullptr);
    void refresh();

  private:
    AssistantSpeechDisplay& speech_;
    std::function<void()> ended_;
    QWidget* row_ = nullptr;
    QLabel* notice_ = nullptr;
};

// "100 %": the value × 100 rounded half away from zero.
QString speechPercent(double value);

} // namespace KorvelPodcast
