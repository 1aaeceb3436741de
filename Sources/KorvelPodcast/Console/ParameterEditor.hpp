#pragma once

// The editor drawn by the studio for a plug-in whose own editor cannot be shown: one slider row per
// parameter, each move sent to the live plug-in. Rows are built only once they scroll into view, so a
// plug-in with thousands of parameters opens at once. It shows its own edits only and never re-reads the
// plug-in while open.

#include "KorvelPodcast/Engine/NativePlugin.hpp"

#include <QScrollArea>

#include <memory>
#include <vector>

class QLabel;
class QSlider;

namespace KorvelPodcast {

class ParameterEditor final : public QScrollArea {
    Q_OBJECT

  public:
    ParameterEditor(std::shared_ptr<NativePlugin> plugin, std::vector<PluginParameter> parameters,
                    QWidget* parent = nullptr);

    // A slider move to v (0 ... 1): snapped to the parameter's steps, kept and sent to the plug-in.
    void move(std::size_t row, double v);
    const std::vector<PluginParameter>& parameters() const { return parameters_; }
    // The value label's text of a row ("%.3f").
    static QString valueText(double v);
    std::size_t builtRows() const;
    QSlider* slider(std::size_t row) const;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Row {
        QWidget* widget = nullptr;
        QSlider* slider = nullptr;
        QLabel* value = nullptr;
    };
    void layoutContent();
    void buildVisible();
    int rowTop(std::size_t row) const;

    std::shared_ptr<NativePlugin> plugin_;
    std::vector<PluginParameter> parameters_;
    std::vector<Row> rows_;
    QWidget* content_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* problem_ = nullptr;
    QLabel* empty_ = nullptr;
    int rowsTop_ = 0;
};

} // namespace KorvelPodcast
