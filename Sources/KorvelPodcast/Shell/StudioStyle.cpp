/*
 * Supplies a Fusion-based proxy style whose two toolbar extension arrows are fetched from the base
 * style only when something draws or measures them. standardIcon() wraps those two requests in an
 * icon engine that holds a shared Source. The engine's painting and size methods go through
 * icon(), which fills the Source once and reuses it afterwards. Requests for other standard icons
 * go straight to QProxyStyle.
 */
#include "KorvelPodcast/Shell/StudioStyle.hpp"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>

#include <memory>
#include <optional>

namespace KorvelPodcast {

namespace {

// Asks the base style for its icon at the first use that needs its pixels or sizes; copies share it.
class DeferredIconEngine final : public QIconEngine {
  public:
    struct Source {
        // Becomes null if the style is destroyed before the first use; icon() then stores an empty
        // QIcon instead of calling into a dead style.
        QPointer<QStyle> style;
        QStyle::StandardPixmap which;
        std::optional<Qt::LayoutDirection> direction; // the asking option's, else the application's then
        // Unset means not fetched yet. An empty QIcon counts as a result, so a failed fetch is not
        // repeated.
        std::optional<QIcon> icon;
    };

    explicit DeferredIconEngine(std::shared_ptr<Source> source) : source_(std::move(source)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    QString key() const override { return QStringLiteral("DeferredIconEngine"); }
    // The clone points to the same Source, so whichever copy is drawn first fetches the icon for
    // all of them.
    QIconEngine* clone() const override { return new DeferredIconEngine(source_); }
    bool isNull() override { return false; } // the base style has these arrows; asking would read them

  private:
    const QIcon& icon() {
        if (!source_->icon) {
            QStyleOption option;
            if (source_->direction)
                option.direction = *source_->direction;
            source_->icon =
                source_->style
                    ? source_->style->standardIcon(source_->which, source_->direction ? &option : nullptr)
                    : QIcon();
        }
        return *source_->icon;
    }

    std::shared_ptr<Source> source_;
};

} // namespace

StudioStyle::StudioStyle() : FocusMarkStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QIcon StudioStyle::standardIcon(StandardPixmap which, const QStyleOption* option,
                                const QWidget* widget) const {
    if (which != SP_ToolBarHorizontalExtensionButton && which != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(which, option, widget);
    // Only the direction is copied out of the option, because the caller's option may be gone by
    // the time the icon is drawn.
    auto source = std::make_shared<DeferredIconEngine::Source>(DeferredIconEngine::Source{
        const_cast<QStyle*>(baseStyle()), which,
        option != nullptr ? std::optional<Qt::LayoutDirection>(option->direction) : std::nullopt,
        std::nullopt});
    // QIcon takes ownership of the raw engine pointer.
    return QIcon(new DeferredIconEngine(std::move(source)));
}

} // namespace KorvelPodcast
