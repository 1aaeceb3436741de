/*
 * Paints one insert slot and turns clicks, drags and drops into calls to openPlugin,
 * PluginSearchWindow::show and transferPlugin. The insert is read afresh from the store's session
 * each time, so no copy of it is held here. A press records `down`; the release then counts as a
 * click, unless a move of 4 pixels or more has made the press a drag. For incoming drags, the
 * enter, move and drop events all ask proposal(), which checks the payload and tries the transfer
 * on a copy of the session. Without a store the surface paints an empty slot and refuses edits.
 */
#include "KorvelPodcast/Console/PluginSlotSurface.hpp"
#include "KorvelPodcast/Console/InsertCommands.hpp"

#include "KorvelPodcast/Console/PluginSearchWindow.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Mixer/InsertTransfer.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace KorvelPodcast {

using PodcastCore::PluginDragSource;

namespace {

QColor grey(double white, double alpha = 1) {
    return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}

// Qt passes the class name with its namespace, so the text compared here has to follow a rename of
// either, or the slot loses its button role. Null leaves the object to Qt's other factories.
QAccessibleInterface* accessibleSlot(const QString& className, QObject* object) {
    if (className == QLatin1String("KorvelPodcast::PluginSlotSurface") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Button);
    return nullptr;
}

} // namespace

PluginSlotSurface::PluginSlotSurface(QWidget* parent) : QWidget(parent) {
    // A static local is initialised once, so the first surface installs the factory and later ones
    // don't add it again.
    static const bool factory = [] {
        QAccessible::installFactory(accessibleSlot);
        return true;
    }();
    (void)factory;
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    runDrag = [](QDrag& drag) { drag.exec(Qt::CopyAction | Qt::MoveAction); };
}

std::optional<PodcastCore::PluginInsert> PluginSlotSurface::insert() const {
    if (!store)
        return std::nullopt;
    auto channelSlots = store->session().inserts(channel);
    if (slot < 0 || slot >= std::int64_t(channelSlots.size()))
        return std::nullopt;
    return channelSlots[std::size_t(slot)];
}

bool PluginSlotSurface::mayEdit() const {
    return store && store->canEdit();
}

void PluginSlotSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto content = insert();
    const double w = width(), h = height();
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, w, h), 2, 2);
    painter.fillPath(path, grey(highlighted ? 0.22 : content ? 0.14 : 0.085));
    if (highlighted) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.drawPath(path);
    }
    const bool dim = !content || content->bypassed;
    painter.setPen(grey(dim ? 0.52 : 0.91, mayEdit() ? 1 : 0.4));
    QFont font = QApplication::font();
    font.setPixelSize(9);
    painter.setFont(font);
    // At the hinted size of 80 by 17 the text box starts 2.5 down and is 64 wide; the max calls
    // keep a tiny widget from giving a negative offset or width.
    const QRectF textRect(6, std::max(0.0, (h - 12) * 0.5), std::max(0.0, w - 16), 12);
    const QString text = content ? QString::fromStdString(content->name) : QStringLiteral("Kein Insert");
    if (textRect.width() > 0)
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(text, Qt::ElideRight, int(textRect.width())));
    if (!content)
        painter.drawText(QRectF(w - 11, 1, 11, 12), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("⌄"));
}

void PluginSlotSurface::mousePressEvent(QMouseEvent* event) {
    if (!mayEdit())
        return;
    // Takes the focus from a field still being edited; a QLineEdit emits editingFinished at that
    // moment, before the slot acts.
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    // Set only when editing is allowed, so moves and the release after a refused press find no
    // `down` and do nothing.
    down = event->position().toPoint();
    dragging = false;
}

void PluginSlotSurface::mouseMoveEvent(QMouseEvent* event) {
    if (dragging || !down)
        return;
    const auto content = insert();
    if (!content)
        return;
    const QPointF delta = event->position() - QPointF(*down);
    // A move by (3, 2) is about 3.6 long and still a click; (3, 3) is about 4.2 and starts the
    // drag.
    if (std::hypot(delta.x(), delta.y()) < 4)
        return;
    const std::string bytes =
        PluginDragSource::make(channel.key(), slot, content->id, event->modifiers().testFlag(Qt::AltModifier))
            .data();
    auto* data = new QMimeData;
    data->setData(pasteType, QByteArray(bytes.data(), qsizetype(bytes.size())));
    QDrag drag(this);
    drag.setMimeData(data);
    drag.setPixmap(grab());
    // While the drag runs, this flag keeps further moves from starting a second one and a release
    // from clicking. Clearing `down` afterwards keeps a late release from clicking too.
    dragging = true;
    runDrag(drag);
    dragging = false;
    down.reset();
}

void PluginSlotSurface::mouseReleaseEvent(QMouseEvent*) {
    if (!dragging && down && mayEdit())
        click();
    down.reset();
}

void PluginSlotSurface::click() {
    // An insert is found only through a live store, so the dereference needs no check of its own.
    if (insert())
        openPlugin(*store, channel, slot);
    else
        PluginSearchWindow::show(store, channel, slot, this);
}

bool PluginSlotSurface::accessibilityPress() {
    if (!mayEdit())
        return false;
    click();
    return true;
}

std::optional<PluginDragSource> PluginSlotSurface::payload(const QMimeData* data) const {
    if (!data || !data->hasFormat(pasteType))
        return std::nullopt;
    // Any program on the display may offer our type: small payloads of a known shape only.
    const QByteArray bytes = data->data(pasteType);
    if (bytes.size() > 4096)
        return std::nullopt;
    auto source = PluginDragSource::fromData(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!source || source->slot < 0 || source->slot > 3)
        return std::nullopt;
    const std::string& key = source->channelKey;
    // Beside the five fixed names only a UUID of 36 characters passes, the length of its
    // hyphenated form.
    const bool known = key == "master" || key == "subgroup1" || key == "subgroup2" || key == "subgroup3" ||
                       key == "subgroup4" || (Base::UUID::parse(key) && key.size() == 36);
    if (!known)
        return std::nullopt;
    return source;
}

Qt::DropAction PluginSlotSurface::proposal(const QMimeData* data, Qt::KeyboardModifiers modifiers) const {
    if (!mayEdit())
        return Qt::IgnoreAction;
    const auto source = payload(data);
    if (!source)
        return Qt::IgnoreAction;
    const PodcastCore::Session& current = store->session();
    std::optional<PodcastCore::InsertChannel> from;
    // A well-formed key may still name a channel this session doesn't have; without a match the
    // drop is refused.
    for (const auto& c : current.insertChannels())
        if (c.key() == source->channelKey) {
            from = c;
            break;
        }
    if (!from)
        return Qt::IgnoreAction;
    // Alt at the start of the drag is stored in the payload, Alt at the drop comes with the event.
    // Either one makes a copy, so letting go of Alt on the way still duplicates.
    const bool copy = modifiers.testFlag(Qt::AltModifier) || source->copy;
    try {
        // transferInsert refuses a transfer by throwing. It runs on a copy, so the store's session
        // stays as it is, at the price of one session copy for each drag move that gets this far.
        PodcastCore::Session trial = current;
        trial.transferInsert(*from, source->slot, channel, slot, copy);
    } catch (const std::exception&) {
        return Qt::IgnoreAction;
    }
    return copy ? Qt::CopyAction : Qt::MoveAction;
}

void PluginSlotSurface::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
}

void PluginSlotSurface::dragMoveEvent(QDragMoveEvent* event) {
    const Qt::DropAction action = proposal(event->mimeData(), event->modifiers());
    highlighted = action != Qt::IgnoreAction;
    update();
    if (highlighted) {
        event->setDropAction(action);
        event->accept();
    } else {
        event->ignore();
    }
}

void PluginSlotSurface::dragLeaveEvent(QDragLeaveEvent*) {
    highlighted = false;
    update();
}

void PluginSlotSurface::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the highlight has to go here, also when the drop is
    // refused.
    highlighted = false;
    update();
    // Asked again, since the session, the edit right or Alt may have changed since the last move.
    const Qt::DropAction action = proposal(event->mimeData(), event->modifiers());
    const auto source = payload(event->mimeData());
    if (action == Qt::IgnoreAction || !source || !store) {
        event->ignore();
        return;
    }
    const bool copy = event->modifiers().testFlag(Qt::AltModifier) || source->copy;
    transferPlugin(*store, *source, channel, slot, copy);
    event->setDropAction(action);
    event->accept();
}

PluginSlotSurface* NativePluginSlot::makeView(QWidget* parent) const {
    return new PluginSlotSurface(parent);
}

void NativePluginSlot::updateView(PluginSlotSurface& surface) const {
    surface.store = store;
    surface.channel = channel;
    surface.slot = slot;
    if (insert) {
        // Qt would read a name such as "<img …>" as rich text.
        const QString plain = QString::fromStdString(insert->name) +
                              QStringLiteral(" · Ziehen: verschieben · Alt-Ziehen: duplizieren");
        surface.setToolTip(QStringLiteral("<p style=\"white-space:pre\">") + plain.toHtmlEscaped() +
                           QStringLiteral("</p>"));
        surface.setAccessibleDescription(plain); // the text, not the tooltip's markup
        surface.setAccessibleName(QString::fromStdString(insert->name));
    } else {
        surface.setToolTip(QStringLiteral("Effekt auswählen oder Insert hier ablegen"));
        // A surface that showed an insert before would otherwise keep that effect's description.
        surface.setAccessibleDescription(QString());
        surface.setAccessibleName(QStringLiteral("Kein Insert"));
    }
    surface.update();
}

} // namespace KorvelPodcast
