#include "KorvelPodcast/Window/MixerBuses.hpp"

#include "KorvelPodcast/Displays/FeatureDisplays.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Window/StudioColors.hpp"
#include "KorvelPodcast/Window/WindowParts.hpp"

#include <QDial>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace KorvelPodcast {

using PodcastCore::InsertChannel;

MixerBusesDisplay MixerBusesDisplay::of(const StudioStore& store) {
    const auto& session = store.session();
    return {session.subgroups, session.masterDB, session.masterMuted, store.canEdit()};
}

PeakReading PeakReading::of(float linear) {
    if (!std::isfinite(linear))
        return {1, true};
    return {std::max(0.0f, linear), linear > 1};
}

QString PeakReading::text() const {
    if (level <= 0)
        return QStringLiteral("-∞");
    return QString::number(20 * std::log10(level), 'f', 1);
}

namespace {

QLabel* label(QWidget* parent, const QString& text, int pixels, QFont::Weight weight, bool secondary) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(WindowParts::font(l, pixels, weight));
    if (secondary)
        l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

QToolButton* flag(QWidget* parent, const QString& letter) {
    auto* b = new QToolButton(parent);
    b->setText(letter);
    b->setObjectName(letter == QStringLiteral("S") ? QStringLiteral("solo") : QStringLiteral("mute"));
    b->setFont(WindowParts::font(b, 9, QFont::Bold));
    b->setFixedSize(19, 19);
    b->setCheckable(true);
    return b;
}

void showFlag(QToolButton* b, bool active) {
    QSignalBlocker quiet(b);
    b->setChecked(active);
    QString fill = !active                            ? QStringLiteral("rgba(255,255,255,20)")
                   : b->text() == QStringLiteral("S") ? QStringLiteral("yellow")
                                                      : QStringLiteral("white");
    b->setStyleSheet(QStringLiteral("QToolButton{background:%1;color:%2;border-radius:2px;}")
                         .arg(fill, active ? QStringLiteral("black") : QStringLiteral("white")));
}

QSlider* fader(QWidget* parent) {
    auto* s = new QSlider(Qt::Vertical, parent);
    s->setObjectName(QStringLiteral("level"));
    s->setRange(-600, 60); // tenths of a dB
    s->setFixedHeight(MixerBuses::faderHeight);
    return s;
}

void showLevel(QSlider* s, double db) {
    QSignalBlocker quiet(s);
    s->setValue(static_cast<int>(std::lround(db * 10)));
    s->setToolTip(QString::number(db, 'f', 1) + QStringLiteral(" dB"));
}

QString panText(double pan) {
    if (std::abs(pan) < 0.005)
        return QStringLiteral("C");
    return (pan < 0 ? QStringLiteral("L") : QStringLiteral("R")) +
           QString::number(std::lround(std::abs(pan) * 100));
}

} // namespace

MixerBuses::MixerBuses(StudioStore& store, QWidget* parent) : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("mixerBuses"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, StudioColors::panel());
    setPalette(p);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 11, 0, 11);
    row->setSpacing(0);

    master_ = new QWidget(this);
    master_->setObjectName(QStringLiteral("masterStrip"));
    auto* column = new QVBoxLayout(master_);
    column->setContentsMargins(13, 0, 13, 0);
    column->setSpacing(7);
    auto* head = new QHBoxLayout;
    head->addWidget(label(master_, QStringLiteral("MASTER"), 12, QFont::DemiBold, false));
    head->addStretch(1);
    masterPeak_ = label(master_, QStringLiteral("-∞"), 9, QFont::Normal, true);
    masterPeak_->setObjectName(QStringLiteral("peak"));
    head->addWidget(masterPeak_);
    column->addLayout(head);
    column->addWidget(label(master_, QStringLiteral("STEREO → AUSGANG 1 / 2"), 8, QFont::Normal, true));
    auto* body = new QHBoxLayout;
    body->setSpacing(8);
    masterLevel_ = fader(master_);
    body->addWidget(masterLevel_, 0, Qt::AlignTop);
    auto* side = new QVBoxLayout;
    side->setSpacing(6);
    masterMute_ = flag(master_, QStringLiteral("M"));
    side->addWidget(masterMute_);
    side->addSpacing(34);
    auto* reset = new QToolButton(master_);
    reset->setObjectName(QStringLiteral("levelReset"));
    reset->setText(QStringLiteral("0 dB"));
    side->addWidget(reset);
    side->addStretch(1);
    body->addLayout(side, 1);
    column->addLayout(body);
    row->addWidget(master_, 1);

    connect(masterLevel_, &QSlider::valueChanged, this, [this](int tenths) {
        if (store_)
            store_->setMaster(tenths / 10.0);
    });
    connect(masterMute_, &QToolButton::clicked, this, [this] {
        if (store_)
            store_->toggleMasterMute();
        apply(); // a refused toggle shows the stored state again
    });
    connect(reset, &QToolButton::clicked, this, [this] {
        if (store_)
            store_->resetLevel(InsertChannel::master(), false);
    });

    WindowParts::observe(store, this, &MixerBuses::refresh,
                         {&StudioStore::sessionChanged, &StudioStore::isBusyChanged,
                          &StudioStore::isRecordingChanged, &StudioStore::heldByAssistantChanged});
    connect(&store.startup(), &ApplicationStartupDisplay::changed, this, &MixerBuses::refresh);
    connect(&store.transport(), &TransportState::displayChanged, this, &MixerBuses::followMeters);
    display_ = MixerBusesDisplay::of(store);
    rebuild();
}

MixerBuses::Strip MixerBuses::makeStrip(const PodcastCore::Subgroup& group) {
    Strip s;
    s.number = group.id;
    s.box = new QWidget(this);
    s.box->setObjectName(QStringLiteral("subgroupStrip%1").arg(group.id));
    auto* column = new QVBoxLayout(s.box);
    column->setContentsMargins(13, 0, 13, 0);
    column->setSpacing(7);
    auto* head = new QHBoxLayout;
    s.name = new QLineEdit(s.box);
    s.name->setObjectName(QStringLiteral("name"));
    s.name->setPlaceholderText(QStringLiteral("Subgruppe"));
    s.name->setFrame(false);
    s.name->setFont(WindowParts::font(s.name, 12, QFont::DemiBold));
    head->addWidget(s.name, 1);
    s.peak = label(s.box, QStringLiteral("-∞"), 9, QFont::Normal, true);
    s.peak->setObjectName(QStringLiteral("peak"));
    head->addWidget(s.peak);
    column->addLayout(head);
    column->addWidget(
        label(s.box, QStringLiteral("SG%1 · STEREO → MASTER").arg(group.id), 8, QFont::Normal, true));
    auto* body = new QHBoxLayout;
    body->setSpacing(8);
    s.level = fader(s.box);
    body->addWidget(s.level, 0, Qt::AlignTop);
    auto* side = new QVBoxLayout;
    side->setSpacing(6);
    auto* flags = new QHBoxLayout;
    flags->setSpacing(5);
    s.mute = flag(s.box, QStringLiteral("M"));
    s.solo = flag(s.box, QStringLiteral("S"));
    flags->addWidget(s.mute);
    flags->addWidget(s.solo);
    flags->addStretch(1);
    side->addLayout(flags);
    auto* panRow = new QHBoxLayout;
    panRow->setSpacing(5);
    s.pan = new QDial(s.box);
    s.pan->setObjectName(QStringLiteral("pan"));
    s.pan->setRange(-100, 100);
    s.pan->setFixedSize(28, 28);
    s.panText = label(s.box, QString(), 9, QFont::Normal, true);
    panRow->addWidget(s.pan);
    panRow->addWidget(s.panText);
    panRow->addStretch(1);
    side->addLayout(panRow);
    auto* resets = new QHBoxLayout;
    auto* levelReset = new QToolButton(s.box);
    levelReset->setObjectName(QStringLiteral("levelReset"));
    levelReset->setText(QStringLiteral("0 dB"));
    auto* panReset = new QToolButton(s.box);
    panReset->setObjectName(QStringLiteral("panReset"));
    panReset->setText(QStringLiteral("C"));
    resets->addWidget(levelReset);
    resets->addWidget(panReset);
    resets->addStretch(1);
    side->addLayout(resets);
    side->addStretch(1);
    body->addLayout(side, 1);
    column->addLayout(body);

    std::int64_t n = group.id;
    connect(s.name, &QLineEdit::textEdited, this, [this, n](const QString& text) {
        if (store_)
            store_->updateSubgroup(n, "name", [name = text.toStdString()](auto& g) { g.name = name; });
    });
    connect(s.level, &QSlider::valueChanged, this, [this, n](int tenths) {
        if (store_)
            store_->updateSubgroup(n, "level", [db = tenths / 10.0](auto& g) { g.volumeDB = db; });
    });
    connect(s.pan, &QDial::valueChanged, this, [this, n](int hundredths) {
        if (store_)
            store_->updateSubgroup(n, "pan", [pan = hundredths / 100.0](auto& g) { g.pan = pan; });
    });
    connect(s.mute, &QToolButton::clicked, this, [this, n] {
        if (store_)
            store_->updateSubgroup(n, "mute", [](auto& g) { g.mute = !g.mute; });
        apply();
    });
    connect(s.solo, &QToolButton::clicked, this, [this, n] {
        if (store_)
            store_->updateSubgroup(n, "solo", [](auto& g) { g.solo = !g.solo; });
        apply();
    });
    connect(levelReset, &QToolButton::clicked, this, [this, n] {
        if (store_)
            store_->resetLevel(InsertChannel::subgroup(n), false);
    });
    connect(panReset, &QToolButton::clicked, this, [this, n] {
        if (store_)
            store_->resetLevel(InsertChannel::subgroup(n), true);
    });
    return s;
}

void MixerBuses::rebuild() {
    auto* row = static_cast<QHBoxLayout*>(layout());
    for (auto& s : strips_)
        delete s.box;
    for (auto* d : dividers_)
        delete d;
    strips_.clear();
    dividers_.clear();
    int at = 0;
    for (const auto& group : display_.subgroups) {
        Strip s = makeStrip(group);
        row->insertWidget(at++, s.box, 1);
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::VLine);
        line->setFixedHeight(200);
        row->insertWidget(at++, line);
        dividers_.push_back(line);
        strips_.push_back(s);
    }
    apply();
}

void MixerBuses::refresh() {
    if (!store_)
        return;
    auto next = MixerBusesDisplay::of(*store_);
    if (next == display_)
        return;
    bool sameStrips = next.subgroups.size() == display_.subgroups.size();
    for (std::size_t i = 0; sameStrips && i < next.subgroups.size(); ++i)
        sameStrips = next.subgroups[i].id == display_.subgroups[i].id;
    display_ = std::move(next);
    if (sameStrips)
        apply();
    else
        rebuild();
}

void MixerBuses::apply() {
    ++applies_;
    setEnabled(display_.canEdit);
    for (std::size_t i = 0; i < strips_.size() && i < display_.subgroups.size(); ++i) {
        const auto& g = display_.subgroups[i];
        auto& s = strips_[i];
        QString name = QString::fromStdString(g.name);
        if (s.name->text() != name) {
            QSignalBlocker quiet(s.name);
            s.name->setText(name);
        }
        showLevel(s.level, g.volumeDB);
        {
            QSignalBlocker quiet(s.pan);
            s.pan->setValue(static_cast<int>(std::lround(g.pan * 100)));
        }
        s.panText->setText(panText(g.pan));
        showFlag(s.mute, g.mute);
        showFlag(s.solo, g.solo);
    }
    showLevel(masterLevel_, display_.masterDB);
    showFlag(masterMute_, display_.masterMuted);
}

void MixerBuses::followMeters() {
    if (!store_ || !isVisible())
        return;
    const auto& display = store_->transport().display();
    auto show = [](QLabel* label, PeakReading reading) {
        QString text = reading.text();
        if (reading.overload)
            text += QStringLiteral(" !");
        if (label->text() != text)
            label->setText(text);
    };
    // The engine reports the peaks by subgroup number, whatever order the session lists them in.
    for (std::size_t i = 0; i < strips_.size(); ++i) {
        const std::int64_t slot = strips_[i].number - 1;
        float peak = slot >= 0 && static_cast<std::size_t>(slot) < display.subgroupPeaks.size()
                         ? display.subgroupPeaks[static_cast<std::size_t>(slot)]
                         : 0.0f;
        show(strips_[i].peak, PeakReading::of(peak));
    }
    show(masterPeak_, PeakReading::of(display.masterPeak));
}

} // namespace KorvelPodcast
