/*
 * Shows the new-session form as a fixed-size widget: a dark sidebar beside a scrolling column of
 * fields. A field's signal goes through edit(), which copies the display's settings, changes one
 * part and hands the copy back. In the other direction the display's changed signal runs
 * refresh(), which writes the display's state into the widgets. The refreshing_ flag keeps the two
 * from feeding each other, and build() must have made the widgets before the first refresh().
 * Creating goes out through createSession(), while opening sets wantsOpen and ends the
 * presentation, which presentSessionCreation() then acts on.
 */
#include "KorvelPodcast/Lifecycle/SessionCreationContent.hpp"

#include "PodcastCore/Video/ShownFrameRate.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/RecentSessions.hpp"
#include "KorvelPodcast/Displays/SessionCreationDisplay.hpp"
#include "KorvelPodcast/Lifecycle/DarkAppearance.hpp"
#include "KorvelPodcast/Lifecycle/SessionCreation.hpp"
#include "KorvelPodcast/Lifecycle/SessionTemplates.hpp"
#include "KorvelPodcast/Lifecycle/StartupWindows.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/NumberText.hpp"
#include "KorvelPodcast/Widgets/SymbolIcons.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"

#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCore/Video/VideoFormats.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::SessionAudioFileType;
using PodcastCore::SessionCreationSettings;
using PodcastCore::SessionIOMode;
using PodcastCore::VideoCanvasFormat;
using PodcastCore::VideoFrameRate;
using PodcastCore::VideoResolution;

namespace {

// Own data of a template row, numbered above Qt::UserRole so that it cannot collide with the roles
// Qt uses itself. This one holds the template's id as text: a click parses it, and
// refreshTemplates() compares it.
constexpr int templateIDRole = Qt::UserRole + 1;
// Whether the row is the chosen template. refreshTemplates() writes it and the delegate reads it,
// as the list's own selection is switched off.
constexpr int templateSelectedRole = Qt::UserRole + 2;

// Works on its own copy of the font, so the family and other traits of the caller's font stay and
// just size and weight differ.
QFont pointSized(QFont font, qreal points, QFont::Weight weight = QFont::Normal) {
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// The label comes without a parent. The layout it is added to hands it to that layout's widget,
// which then owns it.
QLabel* text(const QString& value, qreal points, QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(value);
    label->setFont(pointSized(label->font(), points, weight));
    return label;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Starts from the label's own palette and replaces one role. A role set on the label itself
// outlasts the dark palette that the constructor later puts on the whole content, so the error
// texts stay red.
void setRed(QLabel& label) {
    QPalette p = label.palette();
    p.setColor(QPalette::WindowText, QColor(255, 69, 58));
    label.setPalette(p);
}

// A label above its pop-up, as the picker reads.
QWidget* picker(const QString& title, QComboBox*& combo, const char* name) {
    // The caller gets the box for its layout, while the combo inside goes out through the
    // reference into the caller's member. The box owns both children, so hiding or deleting it
    // takes the combo along.
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(title));
    combo = new QComboBox;
    combo->setObjectName(name);
    layout->addWidget(combo, 1);
    return box;
}

// Selects the entry whose data equals the value, without announcing it.
template <class T> void choose(QComboBox& combo, T value) {
    // T has to be the type the entries were filled with: int for the enums, qlonglong for rates
    // and bit depths. The first match wins. The combos are connected by activated, which fires on
    // the user's choice, so moving the index here does not reach edit().
    for (int i = 0; i < combo.count(); ++i)
        if (combo.itemData(i).value<T>() == value) {
            combo.setCurrentIndex(i);
            return;
        }
    // A value without an entry leaves the combo blank instead of showing a neighbour that is not
    // set.
    combo.setCurrentIndex(-1);
}

// 24 becomes "24 Bit" and 32 becomes "32 Bit Float".
QString bitDepthTitle(std::int64_t depth) {
    return depth == 32 ? QStringLiteral("32 Bit Float") : QString::number(depth) + QStringLiteral(" Bit");
}

// A template row: its symbol, the name and, when it is the chosen one, a checkmark on a lighter ground.
class TemplateDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Draws the whole row itself, without the base class. What marks a row is
    // templateSelectedRole, not the selected state in the option.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The view uses one painter for its rows, so the pen set below must not leak into the next
        // one.
        painter->save();
        const bool chosen = index.data(templateSelectedRole).toBool();
        if (chosen)
            painter->fillRect(option.rect, QColor::fromRgbF(1, 1, 1, 0.13f));
        // The 8 pixels on each side match the 16 that sizeHint() adds to the font height. With a
        // font 15 high the row is 31 high, the inner rectangle 15, and the symbol a 15 by 15
        // square.
        QRect inner = option.rect.adjusted(8, 8, -8, -8);
        const int icon = inner.height();
        symbolIcon(Symbol::document).paint(painter, QRect(inner.left(), inner.top(), icon, icon));
        painter->setPen(option.palette.color(QPalette::Text));
        // The text keeps clear of the symbol on the left and of the checkmark's place on the
        // right. That place is reserved on rows without a checkmark too, so a name does not shift
        // when its row is chosen.
        painter->drawText(inner.adjusted(icon + 6, 0, -(icon + 6), 0), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
        if (chosen)
            symbolIcon(Symbol::checkmark)
                .paint(painter, QRect(inner.right() - icon, inner.top(), icon, icon));
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // A change of the 16 here needs the same change of the 8 pixel insets in paint(), or
        // symbol and checkmark change size.
        return {option.rect.width(), option.fontMetrics.height() + 16};
    }
};

} // namespace

// Store and display are held by reference and have to outlive the widget. The order of the steps
// counts: the dark style reaches just the children that exist at the call, so build() goes before
// it, and refresh() needs the built fields.
SessionCreationContent::SessionCreationContent(StudioStore& store, SessionCreationDisplay& display,
                                               QWidget* parent)
    : QWidget(parent), store_(store), display_(display) {
    setObjectName("sessionCreationContent");
    setFixedSize(contentWidth, contentHeight);
    build();
    applyDarkAppearance(*this);
    // Both signals lead to the same full refresh. It may run often, for instance on each typed
    // letter, which is why the lists below are rebuilt only when their rows differ.
    connect(&display_, &SessionCreationDisplay::changed, this, &SessionCreationContent::refresh);
    connect(&store_, &StudioStore::recoveryURLChanged, this, &SessionCreationContent::refresh);
    refresh();
}

void SessionCreationContent::build() {
    auto* whole = new QHBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->setSpacing(0);
    whole->addWidget(buildSidebar());

    // Main column.
    auto* main = new QWidget;
    // The sidebar takes 203 pixels beside these 650, so a change of either width has to be weighed
    // against contentWidth.
    main->setFixedWidth(650);
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(text(QStringLiteral("Session anlegen"), 17));

    auto* fields = new QWidget;
    fields->setObjectName("configurationFields");
    auto* stack = new QVBoxLayout(fields);
    // The 8 pixels on the right keep the fields off the scroll bar, which is shown at all times.
    stack->setContentsMargins(0, 0, 8, 0);
    stack->setSpacing(12);

    buildNameAndFolder(stack);
    buildAudioFields(stack);
    buildVideoFields(stack);
    buildTemplates(stack);
    // The scroll area stretches the field widget to its own height. This takes up the spare room,
    // so the fields stay together at the top.
    stack->addStretch();

    scroll_ = new QScrollArea;
    scroll_->setObjectName("configurationScroll");
    scroll_->setWidget(fields);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The scroll area gets the spare height. Error text, progress and buttons are added outside
    // it, so they stay in sight however far the fields are scrolled.
    column->addWidget(scroll_, 1);

    error_ = text(QString(), 10);
    error_->setObjectName("creationError");
    error_->setWordWrap(true);
    setRed(*error_);
    column->addWidget(error_);

    buildFooter(column);
    whole->addWidget(main);
    // Comes last because it needs the fields made above. It also means that filling the combos and
    // setting the ranges while building writes nothing into the settings.
    connectFields();
}

// The dark column: product name, "Neue Session", open and restore.
QWidget* SessionCreationContent::buildSidebar() {
    auto* sidebar = new QWidget;
    sidebar->setObjectName("sidebar");
    // 155 pixels for the content plus a margin of 24 on both sides makes 203. The rows of the
    // recent and the unsaved sessions use the same 155 as their greatest width.
    sidebar->setFixedWidth(155 + 2 * 24);
    // A plain child widget paints no background of its own. Without this the sidebar's grey in the
    // palette below would not show.
    sidebar->setAutoFillBackground(true);
    QPalette grey = darkPalette();
    grey.setColor(QPalette::Window, QColor(sidebarGrey, sidebarGrey, sidebarGrey));
    sidebar->setPalette(grey);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(24, 24, 24, 24);
    side->setSpacing(24);
    QLabel* product = text(QStringLiteral("Brisolette\nPro"), 22, QFont::Light);
    product->setContentsMargins(0, 0, 0, 18);
    side->addWidget(product);
    auto* newSession = new QWidget;
    auto* newRow = new QHBoxLayout(newSession);
    newRow->setContentsMargins(0, 0, 0, 0);
    auto* newIcon = new QLabel;
    newIcon->setPixmap(symbolIcon(Symbol::newDocument).pixmap(16, 16));
    newRow->addWidget(newIcon);
    newRow->addWidget(text(QStringLiteral("Neue Session"), 13, QFont::DemiBold));
    newRow->addStretch();
    side->addWidget(newSession);
    sidebarOpen_ = new QPushButton(symbolIcon(Symbol::folder), QStringLiteral("Öffnen …"));
    sidebarOpen_->setObjectName("sidebarOpen");
    sidebarOpen_->setFlat(true);
    // Inside a dialog push buttons are auto-default unless told otherwise, and one that has the
    // focus would then take Return from "Anlegen". The other secondary buttons of the form switch
    // it off for the same reason.
    sidebarOpen_->setAutoDefault(false);
    side->addWidget(sidebarOpen_, 0, Qt::AlignLeft);
    // Work an earlier run left unsaved (after a crash), offered as in the inspector; two lines in the sidebar.
    restore_ = new QPushButton(symbolIcon(Symbol::folder), QStringLiteral("Letzte Session\nwiederherstellen"));
    restore_->setObjectName("restoreSession");
    restore_->setAccessibleName(QStringLiteral("Letzte Session wiederherstellen"));
    restore_->setFlat(true);
    restore_->setAutoDefault(false);
    side->addWidget(restore_, 0, Qt::AlignLeft);
    // This column and the recent one below start empty and are filled by refreshEarlierWork() and
    // refreshRecent(). Both cast the layout back to QVBoxLayout, so the layout type has to stay.
    earlier_ = new QWidget;
    earlier_->setObjectName("earlierWork");
    auto* earlierColumn = new QVBoxLayout(earlier_);
    earlierColumn->setContentsMargins(0, 0, 0, 0);
    earlierColumn->setSpacing(2);
    side->addWidget(earlier_);
    recent_ = new QWidget;
    recent_->setObjectName("recentSessions");
    auto* recentColumn = new QVBoxLayout(recent_);
    recentColumn->setContentsMargins(0, 0, 0, 0);
    recentColumn->setSpacing(2);
    side->addWidget(recent_);
    side->addStretch();

    connect(sidebarOpen_, &QPushButton::clicked, this, &SessionCreationContent::open);
    // The path is read at the click, not when the button is built, as it can have changed or gone
    // in between. The second argument is true here and for the unsaved sessions' rows, and false
    // for the recent ones.
    connect(restore_, &QPushButton::clicked, this, [this] {
        if (const auto url = store_.recoveryURL())
            store_.openProject(*url, true);
    });
    return sidebar;
}

void SessionCreationContent::buildNameAndFolder(QVBoxLayout* stack) {
    name_ = new QLineEdit;
    name_->setObjectName("name");
    name_->setPlaceholderText(QStringLiteral("Sessionname"));
    name_->setFont(pointSized(name_->font(), 15));
    stack->addWidget(name_);

    auto* folderRow = new QHBoxLayout;
    auto* driveIcon = new QLabel;
    driveIcon->setPixmap(symbolIcon(Symbol::drive).pixmap(16, 16));
    folderRow->addWidget(driveIcon);
    // One line: a long path gives way in its middle, so the session's own folder stays in sight, and the
    // whole path is the tooltip (wrapped, a deep path ran out of its lines with no way to read the rest).
    folder_ = new WindowParts::ElidingLabel;
    folder_->setObjectName("folder");
    folder_->setElideMode(Qt::ElideMiddle);
    folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folderRow->addWidget(folder_, 1);
    auto* chooseFolder = new QPushButton(QStringLiteral("Speicherort …"));
    chooseFolder->setObjectName("chooseFolder");
    chooseFolder->setAutoDefault(false);
    folderRow->addWidget(chooseFolder);
    stack->addLayout(folderRow);
    stack->addWidget(divider());
    stack->addWidget(text(QStringLiteral("Session-Konfiguration"), 13, QFont::DemiBold));

    // The label is not touched here. A new folder shows once the display announces its change and
    // refresh() reads it.
    connect(chooseFolder, &QPushButton::clicked, this, [this] { display_.chooseFolder(); });
}

// Format, track counts and the devices, with the note on the recording format.
void SessionCreationContent::buildAudioFields(QVBoxLayout* stack) {
    // Two columns.
    auto* audio = new QHBoxLayout;
    audio->setSpacing(24);
    auto* left = new QVBoxLayout;
    left->setSpacing(10);
    auto* right = new QVBoxLayout;
    right->setSpacing(10);
    left->addWidget(picker(QStringLiteral("Dateityp"), fileType_, "fileType"));
    // The bit depths are not filled in here, as they depend on the file type. refresh() lists them
    // anew each time.
    left->addWidget(picker(QStringLiteral("Bittiefe"), bitDepth_, "bitDepth"));
    mono_ = new QSpinBox;
    mono_->setObjectName("monoTracks");
    mono_->setPrefix(QStringLiteral("Monospuren: "));
    // A spin box holds a value given to it within its range, so a count above 8 in the settings
    // would be shown as 8.
    mono_->setRange(0, 8);
    left->addWidget(mono_);
    right->addWidget(picker(QStringLiteral("Samplerate"), sampleRate_, "sampleRate"));
    right->addWidget(picker(QStringLiteral("I/O-Einstellungen"), ioMode_, "ioMode"));
    stereo_ = new QSpinBox;
    stereo_->setObjectName("stereoTracks");
    stereo_->setPrefix(QStringLiteral("Stereospuren: "));
    stereo_->setRange(0, 4);
    right->addWidget(stereo_);
    audio->addLayout(left);
    audio->addLayout(right);
    stack->addLayout(audio);

    // The enums travel as int in the item data. choose() reads them back as int and the handlers
    // cast them to the enum, so the types on both sides have to stay the same.
    fileType_->addItem(QStringLiteral("BWF (.WAV)"),
                       QVariant::fromValue(static_cast<int>(SessionAudioFileType::bwf)));
    fileType_->addItem(QStringLiteral("WAV"),
                       QVariant::fromValue(static_cast<int>(SessionAudioFileType::wav)));
    fileType_->addItem(QStringLiteral("AIFF"),
                       QVariant::fromValue(static_cast<int>(SessionAudioFileType::aiff)));
    fileType_->addItem(QStringLiteral("CAF"),
                       QVariant::fromValue(static_cast<int>(SessionAudioFileType::caf)));
    // The title is in kHz, the data stays in Hz: 44100 would be handed to the text as 44.1 with
    // one decimal, and stored as 44100.
    for (std::int64_t rate : PodcastCore::SessionAudioConfiguration::sampleRates)
        sampleRate_->addItem(NumberText::withUnit(static_cast<double>(rate) / 1000.0, 1, QStringLiteral("kHz")),
                             QVariant::fromValue(static_cast<qlonglong>(rate)));
    ioMode_->addItem(QStringLiteral("Zuletzt verwendet"),
                     QVariant::fromValue(static_cast<int>(SessionIOMode::lastUsed)));
    ioMode_->addItem(QStringLiteral("Systemstandard"),
                     QVariant::fromValue(static_cast<int>(SessionIOMode::systemDefault)));
    ioMode_->addItem(QStringLiteral("Eigene Ein-/Ausgänge"),
                     QVariant::fromValue(static_cast<int>(SessionIOMode::custom)));

    // One widget around both device pickers lets refresh() show or hide them together, depending
    // on the I/O mode. The two combos get their entries in refreshDevices().
    deviceFields_ = new QWidget;
    deviceFields_->setObjectName("deviceFields");
    auto* devices = new QHBoxLayout(deviceFields_);
    devices->setContentsMargins(0, 0, 0, 0);
    devices->addWidget(picker(QStringLiteral("Eingang"), input_, "input"));
    devices->addWidget(picker(QStringLiteral("Ausgang"), output_, "output"));
    stack->addWidget(deviceFields_);

    QLabel* note = text(
        QStringLiteral("Aufnahmen erhalten dieses Dateiformat. Edit- und Mix-Zeitbasis: 48 kHz Float32. Die "
                       "gewählte Aufnahme-Samplerate muss vom Audioeingang unterstützt werden."),
        9);
    note->setWordWrap(true);
    // A role instead of a colour, so the note takes the dim grey of the dark palette that the
    // constructor applies after building.
    note->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(note);
    stack->addWidget(divider());
}

void SessionCreationContent::buildVideoFields(QVBoxLayout* stack) {
    video_ = new QCheckBox(QStringLiteral("Video aktivieren"));
    video_->setObjectName("video");
    stack->addWidget(video_);
    // Holds the three picture pickers so that they come and go with the video checkbox. Hiding
    // them does not change their values in the settings.
    pictureFields_ = new QWidget;
    pictureFields_->setObjectName("pictureFields");
    auto* picture = new QHBoxLayout(pictureFields_);
    picture->setContentsMargins(0, 0, 0, 0);
    picture->addWidget(picker(QStringLiteral("Bildformat"), canvas_, "canvasFormat"));
    picture->addWidget(picker(QStringLiteral("Auflösung"), resolution_, "resolution"));
    picture->addWidget(picker(QStringLiteral("Bildrate"), frameRate_, "frameRate"));
    stack->addWidget(pictureFields_);
    canvas_->addItem(QStringLiteral("Querformat · 16:9"), static_cast<int>(VideoCanvasFormat::landscape));
    canvas_->addItem(QStringLiteral("Reel · 9:16"), static_cast<int>(VideoCanvasFormat::vertical));
    canvas_->addItem(QStringLiteral("Quadrat · 1:1"), static_cast<int>(VideoCanvasFormat::square));
    resolution_->addItem(QStringLiteral("720p"), static_cast<int>(VideoResolution::hd720));
    resolution_->addItem(QStringLiteral("1080p"), static_cast<int>(VideoResolution::fullHD));
    resolution_->addItem(QStringLiteral("2160p / 4K"), static_cast<int>(VideoResolution::ultraHD));
    // This order is the order in the pop-up. choose() finds the current rate by its data, so
    // entries can be moved without touching anything else.
    for (VideoFrameRate rate :
         {VideoFrameRate::fps24, VideoFrameRate::fps23976, VideoFrameRate::fps25, VideoFrameRate::fps30,
          VideoFrameRate::fps2997, VideoFrameRate::fps50, VideoFrameRate::fps60, VideoFrameRate::fps5994})
        frameRate_->addItem(
            QString::fromStdString(PodcastCore::shownTitle(rate)),
            static_cast<int>(rate));
    stack->addWidget(divider());
}

void SessionCreationContent::buildTemplates(QVBoxLayout* stack) {
    auto* templateHeader = new QHBoxLayout;
    templateHeader->addWidget(text(QStringLiteral("Vorlagen / QuickStart"), 13, QFont::DemiBold));
    templateHeader->addStretch();
    auto* noTemplate = new QPushButton(QStringLiteral("Ohne Vorlage"));
    noTemplate->setObjectName("noTemplate");
    noTemplate->setAutoDefault(false);
    noTemplate->setFont(pointSized(noTemplate->font(), 9));
    templateHeader->addWidget(noTemplate);
    stack->addLayout(templateHeader);
    templates_ = new QListWidget;
    templates_->setObjectName("templateList");
    // With a fixed height a long list scrolls within itself instead of stretching the form, which
    // has a scroll area of its own.
    templates_->setFixedHeight(126);
    templates_->setFrameShape(QFrame::NoFrame);
    // A view does not own its delegate. With the list as parent it is deleted along with the list.
    templates_->setItemDelegate(new TemplateDelegate(templates_));
    // The choice lives in the display, which can also have none. A selection kept by the list
    // would be a second state that could disagree with it.
    templates_->setSelectionMode(QAbstractItemView::NoSelection);
    templates_->setAutoFillBackground(true);
    templates_->viewport()->setAutoFillBackground(true);
    QPalette listGrey = darkPalette();
    // The list widget and its viewport fill their backgrounds on their own, so both the Window and
    // the Base role get the sidebar's grey.
    listGrey.setColor(QPalette::Window, QColor(sidebarGrey, sidebarGrey, sidebarGrey));
    listGrey.setColor(QPalette::Base, QColor(sidebarGrey, sidebarGrey, sidebarGrey));
    templates_->setPalette(listGrey);
    stack->addWidget(templates_);
    templateError_ = text(QString(), 9);
    templateError_->setObjectName("templateError");
    templateError_->setWordWrap(true);
    setRed(*templateError_);
    stack->addWidget(templateError_);

    connect(noTemplate, &QPushButton::clicked, this, [this] { display_.selectTemplate(std::nullopt); });
    // The click hands over an id, not a row number, so the display needs to know nothing of the
    // list. Text that does not parse as an id leaves the choice as it was.
    connect(templates_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (auto id = Base::UUID::parse(item->data(templateIDRole).toString().toStdString()))
            display_.selectTemplate(*id);
    });
}

// The running creation's bar and the buttons below the fields.
void SessionCreationContent::buildFooter(QVBoxLayout* column) {
    progress_ = new QWidget;
    progress_->setObjectName("creationProgress");
    auto* progressRow = new QHBoxLayout(progress_);
    progressRow->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QProgressBar;
    // An empty range turns the bar into a moving busy indicator, as the creation reports no
    // progress in steps.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(120);
    progressRow->addWidget(bar);
    progressRow->addWidget(new QLabel(QStringLiteral("Session wird angelegt …")));
    progressRow->addStretch();
    column->addWidget(progress_);

    footer_ = new QWidget;
    footer_->setObjectName("footer");
    auto* footer = new QHBoxLayout(footer_);
    footer->setContentsMargins(0, 0, 0, 0);
    auto* openSession = new QPushButton(QStringLiteral("Session öffnen …"));
    openSession->setObjectName("openSession");
    openSession->setAutoDefault(false);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"));
    cancel->setObjectName("cancel");
    cancel->setAutoDefault(false);
    cancel_ = cancel;
    auto* create = new QPushButton(QStringLiteral("Anlegen"));
    create->setObjectName("create");
    create->setDefault(true);
    create_ = create;
    footer->addWidget(openSession);
    footer->addStretch();
    footer->addWidget(cancel);
    footer->addWidget(create);
    column->addWidget(footer_);

    connect(openSession, &QPushButton::clicked, this, &SessionCreationContent::open);
    // Cancelling just withdraws the request. Closing the window is left to whoever presents the
    // content.
    connect(cancel, &QPushButton::clicked, this, [this] { display_.setIsPresented(false); });
    // "Anlegen" looks like the default only while Return would press it: not while another button has the
    // keyboard (a dialog's own buttons do this by themselves; the start-up window is no dialog).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The signal comes for focus changes in the whole application. With no new focus widget,
        // or one outside this content, the button keeps its present look.
        if (now == nullptr || !isAncestorOf(now))
            return;
        const bool button = qobject_cast<QPushButton*>(now) != nullptr || qobject_cast<QToolButton*>(now) != nullptr;
        // With the focus on "Speicherort …" the mark goes away, as Return would press that button.
        // In the name field, or on "Anlegen" itself, it is there.
        create_->setDefault(!button || now == create_);
    });
    // Passes the store alone: createSession() reads the settings from the display, so the fields
    // must have written their values back by then. It also turns down a click while a creation
    // runs.
    connect(create, &QPushButton::clicked, this, [this] { createSession(store_); });
}

// Every field writes its part of the settings back.
void SessionCreationContent::connectFields() {
    // textEdited fires for the user's typing but not for setText(), so the name written by
    // refresh() does not come back as an edit.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& value) {
        // The change captures its values by reference. That holds because edit() calls it before
        // returning and does not store it.
        edit([&](SessionCreationSettings& s) { s.name = value.toStdString(); });
    });
    connect(fileType_, &QComboBox::activated, this, [this](int index) {
        auto type = static_cast<SessionAudioFileType>(fileType_->itemData(index).toInt());
        edit([&](SessionCreationSettings& s) {
            // The type has to be set before the depths are asked for, as they follow from it. If
            // the former depth is not among them, 24 takes its place: with 32 set and a type that
            // does not offer it, the depth becomes 24. A depth the new type still has is kept.
            s.audio.fileType = type;
            auto depths = s.audio.availableBitDepths();
            if (std::find(depths.begin(), depths.end(), s.audio.bitDepth) == depths.end())
                s.audio.bitDepth = 24;
        });
    });
    connect(bitDepth_, &QComboBox::activated, this, [this](int index) {
        auto depth = bitDepth_->itemData(index).toLongLong();
        edit([&](SessionCreationSettings& s) { s.audio.bitDepth = depth; });
    });
    connect(sampleRate_, &QComboBox::activated, this, [this](int index) {
        auto rate = sampleRate_->itemData(index).toLongLong();
        edit([&](SessionCreationSettings& s) { s.audio.sampleRate = rate; });
    });
    connect(ioMode_, &QComboBox::activated, this, [this](int index) {
        auto mode = static_cast<SessionIOMode>(ioMode_->itemData(index).toInt());
        edit([&](SessionCreationSettings& s) { s.audio.ioMode = mode; });
    });
    // The entry "Systemstandard" carries an empty id, so choosing it writes an empty string, not
    // an unset value. refreshDevices() shows both in the same way.
    connect(input_, &QComboBox::activated, this, [this](int index) {
        auto uid = input_->itemData(index).toString().toStdString();
        edit([&](SessionCreationSettings& s) { s.audio.inputUID = uid; });
    });
    connect(output_, &QComboBox::activated, this, [this](int index) {
        auto uid = output_->itemData(index).toString().toStdString();
        edit([&](SessionCreationSettings& s) { s.audio.outputUID = uid; });
    });
    // Unlike activated and textEdited, valueChanged and the checkbox's toggled also fire when
    // refresh() sets the value. The check of refreshing_ in edit() is what stops those from being
    // written back.
    connect(mono_, &QSpinBox::valueChanged, this,
            [this](int value) { edit([&](SessionCreationSettings& s) { s.monoTracks = value; }); });
    connect(stereo_, &QSpinBox::valueChanged, this,
            [this](int value) { edit([&](SessionCreationSettings& s) { s.stereoTracks = value; }); });
    connect(video_, &QCheckBox::toggled, this,
            [this](bool on) { edit([&](SessionCreationSettings& s) { s.video = on; }); });
    connect(canvas_, &QComboBox::activated, this, [this](int index) {
        auto value = static_cast<VideoCanvasFormat>(canvas_->itemData(index).toInt());
        edit([&](SessionCreationSettings& s) { s.canvasFormat = value; });
    });
    connect(resolution_, &QComboBox::activated, this, [this](int index) {
        auto value = static_cast<VideoResolution>(resolution_->itemData(index).toInt());
        edit([&](SessionCreationSettings& s) { s.resolution = value; });
    });
    connect(frameRate_, &QComboBox::activated, this, [this](int index) {
        auto value = static_cast<VideoFrameRate>(frameRate_->itemData(index).toInt());
        edit([&](SessionCreationSettings& s) { s.frameRate = value; });
    });
}

void SessionCreationContent::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // The keypad's Enter carries the keypad modifier, so that one is ignored. With Shift, Control
    // or another modifier held, the key goes on to the base class.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)) {
        // Accepted even when nothing follows, so the key does not travel on to the window. While a
        // creation runs, Return and Escape are swallowed here. Otherwise they click the real
        // buttons and so take the same path as the mouse.
        event->accept();
        if (display_.busy())
            return;
        (key == Qt::Key_Escape ? cancel_ : create_)->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SessionCreationContent::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Typing at once replaces the suggested name, as the field has the focus and its whole text is
    // selected.
    name_->setFocus(Qt::OtherFocusReason);
    name_->selectAll();
}

// The one way from a field into the settings. The change is made on a copy and set as a whole, so
// a handler that alters two parts, as the file type does, still makes one change of the display.
void SessionCreationContent::edit(const std::function<void(SessionCreationSettings&)>& change) {
    // refresh() is writing the display's state into the fields, so a signal arriving now is its
    // echo and not the user's doing.
    if (refreshing_)
        return;
    SessionCreationSettings settings = display_.settings();
    change(settings);
    display_.setSettings(std::move(settings));
}

void SessionCreationContent::open() {
    // The wish is noted before the presentation ends. Ending it can run the closing step of the
    // presenter, which looks at this flag and would otherwise find no request.
    display_.wantsOpen = true;
    display_.setIsPresented(false);
}

namespace {

// A list's column is built anew from its rows; the old rows go with their items.
void clearColumn(QLayout& column) {
    // Deleting a layout item does not delete its widget, so both go one after the other. takeAt(0)
    // moves the rest up and returns null when the column is empty, which ends the loop.
    while (QLayoutItem* item = column.takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

namespace {

// The folders a session lies in, outermost first: a document's folder, or the package itself.
QStringList placeOf(const QString& document) {
    // "/a/Staffel 1/Folge 2/x.json" gives a, Staffel 1, Folge 2 when x.json is a file. If the path
    // is itself a folder, its own name is the last part. The disk is asked which of the two it is.
    const QFileInfo info(document);
    return QDir::cleanPath(info.isDir() ? info.absoluteFilePath() : info.absolutePath())
        .split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Where each row's title is shared with another row, the fewest trailing folders that tell it from every
// other row of that title ("Folge 2", else "Staffel 1/Folge 2"); empty where the title is its own. A session
// whose folders are another's too is told by its document's name.
std::vector<QString> placeNames(const std::vector<std::pair<QString, QString>>& rows) {
    std::vector<QString> names(rows.size());
    // Compares each row with all others, which is cheap for the five rows at most that
    // refreshRecent() passes.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<QStringList> others;
        for (std::size_t j = 0; j < rows.size(); ++j)
            if (j != i && rows[j].second == rows[i].second)
                others.push_back(placeOf(rows[j].first));
        if (others.empty())
            continue;
        const QStringList place = placeOf(rows[i].first);
        // Lengthens the tail until it is unique. For "/P/Staffel 1/Folge 2" and "/P/Staffel
        // 2/Folge 2" the tail of one folder is "Folge 2" for both, so it does not tell them apart.
        // With two, "Staffel 1/Folge 2" stands alone and ends the search.
        for (qsizetype k = 1; k <= place.size() && names[i].isEmpty(); ++k) {
            const QStringList tail = place.mid(place.size() - k);
            // Another place with fewer than k folders cannot share a tail of k, so it counts as
            // different. The size check also keeps the start of mid() from going below zero.
            const bool alone = std::none_of(others.begin(), others.end(), [&](const QStringList& other) {
                return other.size() >= k && other.mid(other.size() - k) == tail;
            });
            if (alone)
                names[i] = tail.join(QLatin1Char('/'));
        }
        // Reached when even the full folder path is shared, as for two documents in one folder.
        // Folders a and b with the document x.json give "a/b/x.json".
        if (names[i].isEmpty())
            names[i] = place.join(QLatin1Char('/')) + QLatin1Char('/') + QFileInfo(rows[i].first).fileName();
    }
    return names;
}

} // namespace

// The second day starts here: the last five sessions whose documents are still there, newest first. Rows
// of the same title (a Save As keeps it) name their folders on a second line.
void SessionCreationContent::refreshRecent() {
    constexpr int shownAtMost = 5;
    QStringList paths;
    std::vector<std::pair<QString, QString>> rows; // path, shown title
    for (const auto& entry : store_.recentSessions().entries()) {
        const QString path = QString::fromStdString(entry.path);
        // Documents that are gone are passed over without counting, so older entries move up and
        // fill the five places.
        if (!QFileInfo::exists(path))
            continue;
        const QString title = QString::fromStdString(entry.title);
        // The key for the comparison below holds path and title together, so a session renamed at
        // the same path is shown anew as well.
        paths << path + QLatin1Char('\n') + title;
        // A title of nothing but blanks would leave a row without a name, so the file name without
        // its last suffix stands in.
        rows.emplace_back(path, title.trimmed().isEmpty() ? QFileInfo(path).completeBaseName() : title);
        if (static_cast<int>(rows.size()) == shownAtMost)
            break;
    }
    // Same rows, same buttons. A rebuild on each refresh would take away the button that has the
    // keyboard focus or is being pressed.
    if (paths == recentShown_)
        return;
    recentShown_ = paths;
    auto* column = static_cast<QVBoxLayout*>(recent_->layout());
    clearColumn(*column);
    recent_->setVisible(!rows.empty());
    if (rows.empty())
        return;
    column->addWidget(text(QStringLiteral("Zuletzt geöffnet"), 11, QFont::DemiBold));
    const int room = 155;
    // Worked out from the rows that will be shown, so titles are told apart among these and not
    // among the entries left out.
    const std::vector<QString> places = placeNames(rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [path, shown] = rows[i];
        const QString& place = places[i];
        auto* button = new QPushButton;
        button->setObjectName("recentSession");
        button->setFlat(true);
        button->setAutoDefault(false);
        const QFontMetrics metrics = button->fontMetrics();
        // The text may be 143 of the 155 pixels wide, with 12 left for the button's own edges. The
        // tooltip carries the full title and path.
        QString label = metrics.elidedText(shown, Qt::ElideRight, room - 12);
        if (!place.isEmpty()) {
            // The folder under the title, both from the left edge, as the unsaved sessions' rows show a date.
            label += QLatin1Char('\n') + metrics.elidedText(place, Qt::ElideMiddle, room - 12);
            button->setStyleSheet(QStringLiteral("text-align: left;"));
        }
        // A single "&" in a button's text would be taken as a keyboard mnemonic and vanish: "Q&A"
        // is set as "Q&&A" and reads "Q&A". Doubling comes after the shortening, so the extra sign
        // is not measured.
        button->setText(label.replace(QLatin1Char('&'), QStringLiteral("&&")));
        button->setToolTip(shown + QLatin1Char('\n') + path);
        button->setAccessibleName(QStringLiteral("Zuletzt geöffnet: ") + shown +
                                  (place.isEmpty() ? QString() : QStringLiteral(" (") + place + QLatin1Char(')')));
        button->setMaximumWidth(room);
        column->addWidget(button, 0, Qt::AlignLeft);
        // The handler takes its own copy of the path, as the rows this loop runs over are gone
        // when a click comes.
        connect(button, &QPushButton::clicked, this, [this, document = path.toStdString()] {
            store_.openProject(document, false);
        });
    }
}

namespace {

// A folder of the app's own Work folders: a session that never got a place of its own.
bool isWorkFolder(const std::string& folder) {
    // Compares the direct parent as text, so a folder nested deeper below the Work folders does
    // not count as one of them.
    return QFileInfo(QString::fromStdString(folder)).absolutePath() ==
           QFileInfo(QString::fromStdString(PodcastCore::ProjectFiles::workFoldersLocation())).absoluteFilePath();
}

// What the user knows an unsaved session by: its folder's or package's name.
QString earlierWorkName(const std::string& folder) {
    if (isWorkFolder(folder))
        return QStringLiteral("Ungesicherte Session");
    const QFileInfo info(QString::fromStdString(folder));
    // A folder keeps its full name, while a file loses its last suffix: "Folge 2.abc" would become
    // "Folge 2".
    return info.isDir() ? info.fileName() : info.completeBaseName();
}

// When its unsaved work was last written.
QString earlierWorkDate(const std::string& folder) {
    // A Work folder holds its session.json directly. For a session with a place of its own,
    // SessionPaths tells where the unsaved state lies.
    const std::string file = isWorkFolder(folder) ? folder + "/session.json"
                                                  : PodcastCore::SessionPaths::workingFile(folder);
    const QFileInfo info(QString::fromStdString(file));
    // With no such file the text is empty, and the row then has just the name.
    return info.exists() ? info.lastModified().toString(QStringLiteral("dd.MM.yyyy, HH:mm")) : QString();
}

} // namespace

// The newest unsaved session is the one "Letzte Session wiederherstellen" recovers; every other one a crash
// left is offered below it by its name, so none stays hidden.
void SessionCreationContent::refreshEarlierWork() {
    const auto& all = store_.earlierWork();
    // The checks stand in this order because front() and the dereference need a list that is not
    // empty and a path that is there.
    const bool newestOffered = store_.recoveryURL().has_value() && !all.empty() && all.front() == *store_.recoveryURL();
    restore_->setToolTip(newestOffered ? earlierWorkName(all.front()) + QLatin1Char('\n') +
                                             QString::fromStdString(all.front())
                                       : QString());
    std::vector<std::string> others;
    // The first entry belongs to the restore button, so the rows begin with the second. Without a
    // match with the restore button the list stays empty and the section is hidden.
    if (newestOffered)
        others.assign(all.begin() + 1, all.end());
    // As with the recent sessions, unchanged rows keep their buttons through a refresh.
    if (others == earlierShown_)
        return;
    earlierShown_ = others;
    auto* column = static_cast<QVBoxLayout*>(earlier_->layout());
    clearColumn(*column);
    earlier_->setVisible(!others.empty());
    if (others.empty())
        return;
    const int room = 155;
    QLabel* heading = text(QStringLiteral("Weitere ungesicherte Sessions"), 11, QFont::DemiBold);
    heading->setWordWrap(true);
    heading->setMaximumWidth(room);
    column->addWidget(heading);
    for (const std::string& folder : others) {
        const QString name = earlierWorkName(folder);
        const QString date = earlierWorkDate(folder);
        auto* button = new QPushButton;
        button->setObjectName("earlierSession");
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("text-align: left;")); // the date under the name, not centred
        button->setAutoDefault(false);
        const QFontMetrics metrics = button->fontMetrics();
        QString shown = metrics.elidedText(name, Qt::ElideRight, room - 12);
        if (!date.isEmpty())
            shown += QLatin1Char('\n') + date;
        button->setText(shown.replace(QLatin1Char('&'), QStringLiteral("&&")));
        button->setToolTip(name + QLatin1Char('\n') + QString::fromStdString(folder));
        button->setAccessibleName(QStringLiteral("Wiederherstellen: ") + name +
                                  (date.isEmpty() ? QString() : QStringLiteral(", ") + date));
        button->setMaximumWidth(room);
        column->addWidget(button, 0, Qt::AlignLeft);
        // The handler holds the folder by value. The loop's reference points into a local list
        // that ends with this call.
        connect(button, &QPushButton::clicked, this, [this, folder] { store_.openProject(folder, true); });
    }
}

void SessionCreationContent::refresh() {
    // Stays set until the end of the function, as some setters below fire the signals that lead to
    // edit(). A return added in between would leave it set, and later input would be dropped.
    refreshing_ = true;
    const SessionCreationSettings& s = display_.settings();
    const QString name = QString::fromStdString(s.name);
    // setText() moves the cursor to the end. Without the comparison, typing in the middle of the
    // name would throw the cursor there after each letter.
    if (name_->text() != name)
        name_->setText(name);
    const QString folder = QString::fromStdString(display_.folder());
    if (folder_->fullText() != folder)
        folder_->setFullText(folder);
    choose(*fileType_, static_cast<int>(s.audio.fileType));
    // The depths on offer follow the file type, so the list is made anew and the current one
    // chosen after that. The other way round, clear() would drop the choice.
    bitDepth_->clear();
    for (std::int64_t depth : s.audio.availableBitDepths())
        bitDepth_->addItem(bitDepthTitle(depth), QVariant::fromValue(static_cast<qlonglong>(depth)));
    choose(*bitDepth_, static_cast<qlonglong>(s.audio.bitDepth));
    choose(*sampleRate_, static_cast<qlonglong>(s.audio.sampleRate));
    choose(*ioMode_, static_cast<int>(s.audio.ioMode));
    mono_->setValue(static_cast<int>(s.monoTracks));
    stereo_->setValue(static_cast<int>(s.stereoTracks));
    deviceFields_->setVisible(s.audio.ioMode == SessionIOMode::custom);
    // Fills the device lists even while they are hidden, so they are ready when the mode changes
    // to own inputs and outputs.
    refreshDevices();
    video_->setChecked(s.video);
    pictureFields_->setVisible(s.video);
    choose(*canvas_, static_cast<int>(s.canvasFormat));
    choose(*resolution_, static_cast<int>(s.resolution));
    choose(*frameRate_, static_cast<int>(s.frameRate));
    refreshTemplates();

    // While a creation runs, the fields and the lower buttons are locked, so the settings cannot
    // be changed through them.
    const bool busy = display_.busy();
    scroll_->setEnabled(!busy);
    footer_->setEnabled(!busy);
    sidebarOpen_->setEnabled(true);
    restore_->setVisible(store_.recoveryURL().has_value());
    refreshEarlierWork();
    refreshRecent();
    progress_->setVisible(busy);
    error_->setVisible(display_.error().has_value());
    error_->setText(QString::fromStdString(display_.error().value_or(std::string())));
    templateError_->setVisible(display_.templateError().has_value());
    templateError_->setText(QString::fromStdString(display_.templateError().value_or(std::string())));
    refreshing_ = false;
}

void SessionCreationContent::refreshDevices() {
    const auto& settings = display_.settings().audio;
    auto fill = [&](QComboBox& combo, bool inputs, const std::optional<std::string>& chosen) {
        combo.clear();
        // The first row stands for no particular device and has an empty id. The index 0 used as
        // the fallback below relies on it being first.
        combo.addItem(QStringLiteral("Systemstandard"), QString());
        // An input device needs one channel, an output device two, so a device with a single
        // output channel is not offered as output. One that has both kinds appears in both lists.
        for (const AudioDevice& device : store_.audioDevices().devices())
            if (inputs ? device.inputs >= 1 : device.outputs >= 2)
                combo.addItem(QString::fromStdString(device.name),
                              QString::fromStdString(deviceUID(store_, device.id)));
        // findData() gives -1 for an id that is not listed, such as that of a device no longer
        // connected, and max() turns this into row 0. The setting keeps its id, so the device is
        // shown again once it is back in the list.
        combo.setCurrentIndex(
            std::max(0, combo.findData(QString::fromStdString(chosen.value_or(std::string())))));
    };
    fill(*input_, true, settings.inputUID);
    fill(*output_, false, settings.outputUID);
}

void SessionCreationContent::refreshTemplates() {
    const auto& entries = display_.templates();
    // A click's own change keeps the rows and only moves the checkmark: the clicked item stays alive.
    bool same = templates_->count() == static_cast<int>(entries.size());
    // Stops at the first id that differs. The counts are known to be equal when the loop runs, so
    // the index fits both lists.
    for (int i = 0; same && i < templates_->count(); ++i)
        same = templates_->item(i)->data(templateIDRole).toString().toStdString() ==
               entries[static_cast<std::size_t>(i)].id.text();
    if (!same) {
        templates_->clear();
        for (const auto& entry : entries) {
            // Giving the list as parent appends the item and makes the list its owner.
            auto* item = new QListWidgetItem(QString::fromStdString(entry.name), templates_);
            item->setData(templateIDRole, QString::fromStdString(entry.id.text()));
        }
    }
    // By now there are as many rows as entries, in the same order. With no template chosen the
    // comparison is false for each row, so no checkmark is left.
    for (int i = 0; i < templates_->count(); ++i)
        templates_->item(i)->setData(templateSelectedRole,
                                     display_.selectedTemplate() == entries[static_cast<std::size_t>(i)].id);
}

// ---- presentation over the main window ----

SheetPresenter<DisplaySheet>* presentSessionCreation(StudioStore& store, QWidget* parent) {
    SessionCreationDisplay& display = sessionCreation(store);
    // The qualified name is needed: the new variable is in scope within its own initializer and
    // hides the function of the same name.
    ApplicationStartupDisplay& startup = KorvelPodcast::startup(store);
    auto* presenter = presentWhile(
        parent, display, &SessionCreationDisplay::changed, startup, &ApplicationStartupDisplay::changed,
        // A dialog is opened only for a new request: never while a creation runs, whose end installs the
        // session and lets the dialog go.
        [&startup](const SessionCreationDisplay& d, const DisplaySheet* open) {
            // The last part differs for opening and for staying open. When createSession() sets
            // busy, the dialog is there and stays; with none open, the same state keeps a new one
            // from appearing until the work has ended.
            return d.isPresented() && startup.finished() && startup.sessionReady() && (open || !d.busy());
        },
        [&store, &display](QWidget* window) {
            // While a creation runs, the user cannot dismiss it; the presentation itself always can.
            auto* dialog = new DisplaySheet(
                window, [&display] { return display.busy(); }, [&display] { display.setIsPresented(false); });
            dialog->setObjectName("sessionCreationDialog");
            dialog->setWindowTitle(QString::fromUtf8(StartupWindows::creationTitle));
            auto* layout = new QVBoxLayout(dialog);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(new SessionCreationContent(store, display));
            // The content has already dressed itself. This second pass gives the dialog window its
            // own style and background, and covers the children that the content's first refresh
            // added.
            applyDarkAppearance(*dialog);
            return dialog;
        },
        // Not when the start-up window took over, whose own window serves the request.
        [&store, &display] {
            // Cancelling or creating leaves wantsOpen unset, so nothing more happens then. A
            // dialog requested again in the meantime keeps the flag for whoever serves it.
            if (display.isPresented() || !display.wantsOpen)
                return;
            // Cleared before the open dialog is asked for, so a call that leads back here does not
            // open it a second time.
            display.wantsOpen = false;
            store.openDialog();
        });
    presenter->setObjectName(QStringLiteral("sessionCreationPresentation"));
    return presenter;
}

} // namespace KorvelPodcast
