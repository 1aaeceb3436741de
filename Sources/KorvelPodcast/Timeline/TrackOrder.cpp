/*
 * Turns a drag of a track's grip into a new track order. The grip writes its reference as text
 * into a QDrag; accepts() judges that text for a header, and drop() judges it again and picks the
 * side from the pointer's height. The reorder commands work on a copy of the track list: they take
 * the track out, look up the target and put the track in beside it. They commit a whole new
 * session, and only when the order of the ids has changed. Both need an editable store that agrees
 * to pause first.
 */
#include "KorvelPodcast/Timeline/TrackOrder.hpp"

#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/TextFocus.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <charconv>
#include <limits>

namespace KorvelPodcast {

// ---- the drag item ----

namespace TrackOrder {

std::optional<Reference> parse(std::string_view text) {
    // The prefix takes 13 characters and "v:" two more, so up to 49 digits pass this limit, far
    // more than 64 bits hold. That is why the number below still needs its overflow test.
    if (text.size() > maximumPayload || !text.starts_with(prefix))
        return std::nullopt;
    const std::string_view rest = text.substr(prefix.size());
    if (rest.starts_with("a:")) {
        if (auto id = Base::UUID::parse(rest.substr(2)))
            return Reference(*id);
        return std::nullopt;
    }
    if (rest.starts_with("v:")) {
        const std::string_view digits = rest.substr(2);
        // Decimal digits only: no sign, no blanks, nothing after the number, no overflow.
        if (digits.empty() ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::int64_t number = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // "v:12" gives 12 and "v:007" gives 7, but 9223372036854775808, one past the largest
        // value, sets the error.
        if (error != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        return Reference(number);
    }
    return std::nullopt;
}

std::optional<Reference> parse(const QMimeData* data) {
    if (data == nullptr || !data->hasText())
        return std::nullopt;
    // The array has to stay a named local, because the view handed to parse points into it. The
    // length limit therefore counts UTF-8 bytes, not characters.
    const QByteArray bytes = data->text().toUtf8();
    return parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

std::string payload(const Reference& reference) {
    if (const auto* id = std::get_if<Base::UUID>(&reference))
        return std::string(prefix) + "a:" + id->text();
    return std::string(prefix) + "v:" + std::to_string(std::get<std::int64_t>(reference));
}

bool accepts(const StudioStore& store, const QMimeData* data, bool audioHeader) {
    if (!store.canEdit())
        return false;
    const auto reference = parse(data);
    if (!reference)
        return false;
    // Both sides must agree: a UUID passes only for an audio header, a number only for a video
    // header.
    return audioHeader == std::holds_alternative<Base::UUID>(*reference);
}

bool drop(StudioStore& store, const QMimeData* data, std::optional<Base::UUID> audio,
          std::optional<std::int64_t> video, double y, double height) {
    // The text is checked anew at the drop. Success also guarantees that the second parse below
    // has a value, and of the kind std::get asks for.
    if (!accepts(store, data, audio.has_value()))
        return false;
    const auto reference = parse(data);
    // In a header 60 high, y = 30 still means before and y = 31 means after.
    const bool after = y > height * 0.5;
    if (audio)
        reorderAudioTrack(store, std::get<Base::UUID>(*reference), *audio, after);
    else if (video)
        reorderVideoTrack(store, std::get<std::int64_t>(*reference), *video, after);
    else
        return false;
    // Taken does not mean moved: the commands return nothing, so a track dropped on itself also
    // ends here.
    return true;
}

} // namespace TrackOrder

// ---- the grip ----

TrackOrderGrip::TrackOrderGrip(TrackOrder::Reference value, QWidget* parent)
    : QWidget(parent), value_(std::move(value)) {
    setObjectName(QStringLiteral("trackOrderGrip"));
    setToolTip(QStringLiteral("Spur an diesem Griff nach oben oder unten ziehen"));
    setAccessibleName(QStringLiteral("Spur verschieben"));
    setCursor(Qt::OpenHandCursor);
    setFixedSize(sizeHint());
}

QSize TrackOrderGrip::sizeHint() const {
    return {16, 16}; // a 10-point symbol padded by 3 on every side
}

void TrackOrderGrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor ink = palette().color(QPalette::PlaceholderText);
    if (!isEnabled())
        ink.setAlphaF(0.4F);
    p.setPen(QPen(ink, 1.2));
    // The lines lie at 4.5, 8 and 11.5, evenly around the middle of the 16-point square.
    for (int i = 0; i < 3; ++i) {
        const double y = 4.5 + i * 3.5;
        p.drawLine(QPointF(3, y), QPointF(width() - 3, y));
    }
}

void TrackOrderGrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        press_ = event->position().toPoint();
    // An accepted press is not passed on to the parent widget.
    event->accept();
}

void TrackOrderGrip::mouseMoveEvent(QMouseEvent* event) {
    // The point of a plain click stays set, as there is no release handler. It starts nothing,
    // because a move without the left button ends here and the next left press overwrites it.
    if (!press_ || !(event->buttons() & Qt::LeftButton))
        return;
    if ((event->position().toPoint() - *press_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before exec, which runs its own event loop until the drag ends, so one press starts
    // at most one drag.
    press_.reset();
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(TrackOrder::payload(value_)));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
}

// ---- store commands ----

void reorderAudioTrack(StudioStore& store, const Base::UUID& id, const Base::UUID& target, bool after) {
    if (!store.canEdit() || id == target)
        return;
    // The pause comes before the session is read, so the reference and iterators below belong to
    // the state after it.
    if (!store.pause())
        return;
    const auto& tracks = store.session().tracks;
    const auto moving = std::find_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t.id == id; });
    if (moving == tracks.end())
        return;
    const auto visible = store.session().visibleAudioTracks();
    if (std::none_of(visible.begin(), visible.end(), [&](const auto& t) { return t.id == target; }))
        return;
    std::vector<PodcastCore::Track> order = tracks.items();
    const PodcastCore::Track track = order[static_cast<std::size_t>(moving - tracks.begin())];
    order.erase(order.begin() + (moving - tracks.begin()));
    // Looked up only after the erase, which shifts positions. Moving A behind C in A B C leaves B
    // C, finds C at 1 and inserts at 2, giving B C A. Moving A before B gives A B C again and ends
    // at the comparison below.
    auto k = std::find_if(order.begin(), order.end(), [&](const auto& t) { return t.id == target; });
    if (k == order.end())
        return;
    order.insert(after ? k + 1 : k, track);
    // A track put back in its own place is no edit: no undo step, no message.
    if (std::equal(order.begin(), order.end(), tracks.begin(), tracks.end(),
                   [](const auto& a, const auto& b) { return a.id == b.id; }))
        return;
    PodcastCore::Session next = store.session();
    next.tracks = std::move(order);
    store.commit(std::move(next), {.validate = false, .message = "Spurreihenfolge geändert."});
}

void reorderVideoTrack(StudioStore& store, std::int64_t id, std::int64_t target, bool after) {
    if (!store.canEdit() || id == target)
        return;
    if (!store.pause())
        return;
    std::vector<PodcastCore::VideoTrack> order = store.session().video.tracks;
    const auto moving = std::find_if(order.begin(), order.end(), [&](const auto& t) { return t.id == id; });
    if (moving == order.end())
        return;
    // Copied before the erase, which invalidates the iterator.
    const PodcastCore::VideoTrack track = *moving;
    order.erase(moving);
    auto k = std::find_if(order.begin(), order.end(), [&](const auto& t) { return t.id == target; });
    if (k == order.end())
        return;
    order.insert(after ? k + 1 : k, track);
    const auto& before = store.session().video.tracks;
    if (std::equal(order.begin(), order.end(), before.begin(), before.end(),
                   [](const auto& a, const auto& b) { return a.id == b.id; }))
        return;
    PodcastCore::Session next = store.session();
    next.video.tracks = std::move(order);
    // Unlike the audio command, this commit is marked as not affecting audio, since only the order
    // of the video tracks differs.
    store.commit(std::move(next),
                 {.affectsAudio = false, .validate = false, .message = "Kamerareihenfolge geändert."});
}

} // namespace KorvelPodcast
