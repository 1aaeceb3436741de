/*
 * Builds the settings page for AI access to the open session: access for external MCP clients,
 * their rights, the in-app provider with its keys, models and token limit, and a list of recent
 * external calls. Control runs in a loop: a widget's handler calls a setter on one of the two
 * services, the service's changed signal runs refresh, and refresh writes the services' state back
 * into the widgets. The flag refreshing_ breaks that loop, because setting a checkbox from code
 * fires the same signal as a click. All sections must exist before the first refresh, which writes
 * to nearly every widget without a null check. The activity list stands apart from this loop and
 * follows the log's own signals through a list model.
 */
#include "KorvelPodcast/ExternalAccess/AIIntegrationSettings.hpp"

#include "AIProviders/AnthropicMessages.hpp"
#include "CommandAPI/CommandPlans.hpp"
#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcast/ExternalAccess/ExternalAccess.hpp"
#include "KorvelPodcast/ExternalAccess/InAppAI.hpp"
#include "KorvelPodcast/Settings/SettingsLabels.hpp"
#include "KorvelPodcast/Store/ShortcutHints.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace KorvelPodcast {

using AIProviders::ProviderKind;
using Permission = ExternalAccessService::Permission;

namespace {

using SettingsLabels::caption;
using SettingsLabels::divider;
using SettingsLabels::headline;
using SettingsLabels::label;
using SettingsLabels::secondary;

// The two overloads pick by argument type: a std::string lands here, a view goes to the one below.
// A plain char pointer would convert to both equally well and not compile.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
// The length is passed along because a string_view need not end in a null byte.
QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
QLabel* dot(int size, QWidget* parent) {
    auto* d = new QLabel(parent);
    d->setTextFormat(Qt::PlainText);
    d->setFixedSize(size, size);
    return d;
}
// The radius is half the fixed width by integer division, so the 7 pixel status dot gets a radius
// of 3. The width is already right before the page is shown, since setFixedSize in dot resizes the
// label at once.
void paintDot(QLabel* d, const QColor& colour) {
    d->setStyleSheet(
        QStringLiteral("background: %1; border-radius: %2px;").arg(colour.name()).arg(d->width() / 2));
}

// A segmented picker: checkable buttons side by side, one checked.
QButtonGroup* segments(const QStringList& titles, QWidget* parent, QHBoxLayout*& row) {
    // The buttons belong to parent; the group only tracks them. The row is handed out without a
    // parent, so the caller has to add it to a layout, which then owns it. No button is checked
    // here: the first refresh does that.
    auto* group = new QButtonGroup(parent);
    group->setExclusive(true);
    row = new QHBoxLayout;
    row->setSpacing(0);
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new QPushButton(titles[i], parent);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::StrongFocus);
        // The id is the position in titles. Callers index their permission and provider arrays
        // with it, so the order of titles must match the order of those arrays.
        group->addButton(button, i);
        row->addWidget(button);
    }
    return group;
}

// Green marks a successful call or a connected client, orange a call that was not ok, red a failed
// access service, and grey the states off and waiting for a client.
const QColor green(52, 199, 89);
const QColor orange(255, 149, 0);
const QColor red(255, 59, 48);
const QColor grey(142, 142, 147);

} // namespace

// ---- activity ----

QString ExternalActivityModel::timeText(double unixSeconds) {
    UErrorCode status = U_ZERO_ERROR;
    // The formatter is created on each call, so it follows the default locale of that moment. The
    // caller owns what createTimeInstance returns; without a formatter the text stays empty.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, icu::Locale::getDefault()));
    if (!format)
        return {};
    icu::UnicodeString text;
    // ICU counts time in milliseconds since 1970 while the log keeps seconds, hence the factor:
    // 1.5 seconds become 1500.
    format->format(unixSeconds * 1000.0, text);
    (void)status;
    std::string out;
    text.toUTF8String(out);
    return q(out);
}

ExternalActivityModel::ExternalActivityModel(ExternalActivityLog& log, QObject* parent)
    : QAbstractListModel(parent), log_(&log) {
    // The log changes its entries in place (a new first entry, or the first replaced).
    connect(&log, &ExternalActivityLog::aboutToChange, this, [this] { beginResetModel(); });
    // Begin and end of the reset must come in pairs, so this relies on the log sending
    // aboutToChange before and entriesChanged after each change. Views hold no old row numbers
    // across the change.
    connect(&log, &ExternalActivityLog::entriesChanged, this, [this] { endResetModel(); });
}

// Rows are read live from the log, with no copy in the model. A valid parent gives 0 because the
// list is flat and entries have no children.
int ExternalActivityModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !log_ ? 0 : static_cast<int>(log_->entries().size());
}

// The row must lie between 0 and rowCount() - 1, since at() throws otherwise. data checks this
// before it calls here.
QString ExternalActivityModel::line(int row) const {
    const auto& e = log_->entries().at(static_cast<std::size_t>(row));
    QString result = q(e.result);
    // Repeated calls share one entry with a counter: a count of 3 appends " · ×3", a count of 1
    // appends nothing.
    if (e.count >= 2)
        result += QStringLiteral(" · ×") + QString::number(e.count);
    return timeText(e.time.unixSeconds()) + QStringLiteral("  ") + q(e.client) + QStringLiteral("  ") +
           q(e.action) + QStringLiteral("  ") + result;
}

bool ExternalActivityModel::ok(int row) const {
    return log_->entries().at(static_cast<std::size_t>(row)).ok;
}

QVariant ExternalActivityModel::data(const QModelIndex& index, int role) const {
    // A valid index can still point past the end if the log has become shorter, so the row is
    // compared with the current count.
    if (!log_ || !index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return role == Qt::ToolTipRole ? literalToolTip(line(index.row())) : line(index.row());
    // The colour is returned as a bare QColor. Qt's standard delegate turns it into a filled
    // square of the view's icon size, so no icon has to be drawn.
    case Qt::DecorationRole:
        return ok(index.row()) ? green : orange;
    default:
        return {};
    }
}

ExternalActivityList::ExternalActivityList(ExternalActivityLog& log, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel* title = label(QStringLiteral("Aktivität"), this);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    column->addWidget(title);
    empty_ = caption(QStringLiteral("Noch keine externen Aufrufe seit dem Start der App."), this);
    empty_->setObjectName(QStringLiteral("activityEmpty"));
    column->addWidget(empty_);
    model_ = new ExternalActivityModel(log, this);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("activityList"));
    list_->setModel(model_);
    // Each entry is one line in the same font, so the view may measure one row and use its size
    // for the others.
    list_->setUniformItemSizes(true);
    list_->setMaximumHeight(150);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setTextElideMode(Qt::ElideMiddle);
    QFont small = list_->font();
    // Two points smaller than the normal font but at least 7: 11 becomes 9, 8 becomes 7. A font
    // set in pixels reports -1 points and also ends at 7.
    small.setPointSizeF(std::max(small.pointSizeF() - 2, 7.0));
    list_->setFont(small);
    // This is the size of the coloured square that stands for the model's DecorationRole.
    list_->setIconSize(QSize(5, 5));
    column->addWidget(list_);
    // Shows either the hint or the list. The modelReset signal comes after the log has changed, so
    // rowCount already gives the new number; the direct call below covers the state at
    // construction.
    auto update = [this] {
        const bool none = model_->rowCount() == 0;
        empty_->setVisible(none);
        list_->setVisible(!none);
    };
    connect(model_, &QAbstractItemModel::modelReset, this, update);
    update();
}

// ---- page ----

QString AIIntegrationSettings::tokenLimitLabel(std::int64_t limit) {
    // Zero is the stored value for no limit, so it gets words in place of a number.
    if (limit == 0)
        return QStringLiteral("Keine Grenze");
    return q(AIProviders::ProviderText::count(limit)) + QStringLiteral(" Tokens");
}

AIIntegrationSettings::AIIntegrationSettings(StudioStore& store, QWidget* parent)
    : QWidget(parent), store_(&store), access_service_(&store.externalAccess()), service_(&store.inAppAI()) {
    setObjectName(QStringLiteral("aiIntegrationSettings"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(14);
    column->setContentsMargins(20, 20, 20, 20);
    column->addWidget(accessSection());
    column->addWidget(divider(this));
    column->addWidget(rightsSection());
    column->addWidget(divider(this));
    column->addWidget(inAppSection());
    column->addWidget(divider(this));
    activity_ = new ExternalActivityList(store.commandAPI().activity(), this);
    column->addWidget(activity_);
    column->addStretch(1);
    // Connected only after the sections are built, because refresh touches widgets from each of
    // them. Moving this or the model texts below above the sections would let refresh use widgets
    // that do not exist yet.
    connect(access_service_, &ExternalAccessService::changed, this, &AIIntegrationSettings::refresh);
    connect(service_, &InAppAIService::changed, this, &AIIntegrationSettings::refresh);
    // Block fields start from the service each time the page is built.
    for (ProviderKind kind : AIProviders::allProviderKinds)
        blocks_[kind].model->setText(q(service_->model(kind)));
    // Setting the model texts above already triggers refresh through textChanged, but not when a
    // text stays the same, and the earlier runs saw later blocks still empty. This run sees all
    // fields filled.
    refresh();
}

QWidget* AIIntegrationSettings::accessSection() {
    auto* section = new QWidget(this);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(headline(QStringLiteral("Externe KI über MCP (Claude Desktop)"), section));
    access_ = new QCheckBox(QStringLiteral("Externen Zugriff erlauben"), section);
    access_->setObjectName(QStringLiteral("aiAccess"));
    // The toggled signal also fires when refresh sets the box, so the flag is tested first.
    // Without it, showing the state would write it back to the service.
    connect(access_, &QCheckBox::toggled, this, [this](bool on) {
        if (!refreshing_ && access_service_)
            access_service_->setEnabled(on);
    });
    column->addWidget(access_);
    column->addWidget(
        caption(QStringLiteral("Claude Desktop und andere MCP-Clients auf diesem Computer dürfen über den "
                               "mitgelieferten Helfer Wendmoor die offene Session lesen. Nur dieser "
                               "Benutzer; kein Zugriff auf Dateien, Shell oder Uploads."),
                section));
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    statusDot_ = dot(7, section);
    statusRow->addWidget(statusDot_, 0, Qt::AlignVCenter);
    status_ = label({}, section, -2);
    status_->setObjectName(QStringLiteral("aiAccessStatus"));
    QFont medium = status_->font();
    medium.setWeight(QFont::Medium);
    status_->setFont(medium);
    statusRow->addWidget(status_, 1);
    column->addLayout(statusRow);
    clients_ = caption({}, section);
    clients_->setObjectName(QStringLiteral("aiClients"));
    clients_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(clients_);
    detail_ = caption({}, section);
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(detail_);
    // The helper is looked up once while the page is built. Without one there is neither a copy
    // button nor a path line, and a helper that appears later shows up only on a newly built page.
    if (auto helper = ExternalAccessService::helperURL()) {
        auto* row = new QHBoxLayout;
        copy_ = new QPushButton(QStringLiteral("Eintrag für Claude Desktop kopieren"), section);
        copy_->setObjectName(QStringLiteral("aiCopyEntry"));
        // A copy of the path for the click handler, because helper ends with this block while the
        // button lives on.
        std::string path = *helper;
        connect(copy_, &QPushButton::clicked, this, [path] {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(q(ExternalAccessService::claudeConfiguration(path)));
        });
        row->addWidget(copy_);
        QLabel* shown = label(q(path), section, -3, secondary);
        shown->setWordWrap(false);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        shown->setMinimumWidth(40);
        // With an ignored width hint a long path cannot widen the page; the label takes the space
        // left over, down to 40 pixels, and cuts off the rest.
        shown->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(shown, 1);
        column->addLayout(row);
    }
    return section;
}

QWidget* AIIntegrationSettings::rightsSection() {
    auto* section = new QWidget(this);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(headline(QStringLiteral("Rechte externer KIs"), section));
    QHBoxLayout* row = nullptr;
    // Mnemonics as on the other settings pages: Alt and the underlined letter.
    levels_ =
        segments({QStringLiteral("Nur &lesen"), QStringLiteral("Anal&ysieren"), QStringLiteral("Än&dern")},
                 section, row);
    // The names come from the ids, giving aiLevel0 to aiLevel2 whatever order buttons() returns.
    for (QAbstractButton* button : levels_->buttons())
        button->setObjectName(QStringLiteral("aiLevel") + QString::number(levels_->id(button)));
    row->addStretch(1);
    column->addLayout(row);
    // The idClicked signal follows clicks, not setChecked, and its id is used directly as an
    // index: the middle button has id 1 and sets allPermissions[1].
    connect(levels_, &QButtonGroup::idClicked, this, [this](int id) {
        if (!refreshing_ && access_service_)
            access_service_->setPermission(ExternalAccessService::allPermissions[id]);
    });
    levelText_ = caption({}, section);
    column->addWidget(levelText_);
    transcript_ = new QCheckBox(QStringLiteral("Transkripttext an externe KIs geben"), section);
    transcript_->setObjectName(QStringLiteral("aiTranscriptText"));
    connect(transcript_, &QCheckBox::toggled, this, [this](bool on) {
        if (!refreshing_ && access_service_)
            access_service_->setTranscriptText(on);
    });
    column->addWidget(transcript_);
    transcriptText_ = caption({}, section);
    column->addWidget(transcriptText_);
    confirm_ = new QCheckBox(QStringLiteral("Änderungen immer bestätigen"), section);
    confirm_->setObjectName(QStringLiteral("aiConfirm"));
    // Display only: the box is disabled and has no handler, and refresh sets it from the approval
    // policy.
    confirm_->setEnabled(false);
    column->addWidget(confirm_);
    // The undo key is the user's, read again when the set changes on the shortcuts page beside this one.
    QLabel* undo = caption({}, section);
    undo->setObjectName(QStringLiteral("aiUndoNote"));
    // The lambda holds the store and the label but not the page. With the label as context below,
    // Qt drops the connection when the label is destroyed.
    const auto undoNote = [store = store_, undo] {
        if (store)
            undo->setText(QStringLiteral("Jede Änderung erscheint im Fenster „Externe KI · Bestätigung“ und läuft "
                                         "erst nach „Ausführen“, als normaler Rückgängig-Schritt; %1 nimmt sie "
                                         "zurück. Regeln für automatische Freigaben sind vorbereitet, aber nicht "
                                         "eingeschaltet.")
                              .arg(QString::fromStdString(store->shortcutHints().undoKeys)));
    };
    undoNote();
    connect(store_, &StudioStore::shortcutsChanged, undo, undoNote);
    column->addWidget(undo);
    return section;
}

QWidget* AIIntegrationSettings::inAppSection() {
    auto* section = new QWidget(this);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(headline(QStringLiteral("KI in der App"), section));
    QHBoxLayout* row = nullptr;
    QStringList titles{QStringLiteral("A&us"), QStringLiteral("&OpenAI"), QStringLiteral("A&nthropic")};
    providers_ = segments(titles, section, row);
    row->addStretch(1);
    column->addLayout(row);
    // Id 0 is off, so the provider index is one less than the id: the third button has id 2 and
    // selects allProviderKinds[1]. refresh adds the one again. A new provider needs its title at
    // the matching position.
    connect(providers_, &QButtonGroup::idClicked, this, [this](int id) {
        if (refreshing_ || !service_)
            return;
        service_->setProvider(id == 0 ? std::nullopt
                                      : std::optional<ProviderKind>(
                                            AIProviders::allProviderKinds[static_cast<std::size_t>(id - 1)]));
    });
    column->addWidget(caption(
        QStringLiteral(
            "Ein Gespräch mit dem gewählten Anbieter steuert die offene Session über dieselben Befehle wie "
            "Claude Desktop. Zum Anbieter gehen deine Nachrichten und die Antworten der Command API: "
            "Positionen, Namen, Zahlen. Nie Audio, Bild oder Dateipfade; Transkripttext nur, wenn er unter "
            "„Rechte externer KIs“ freigegeben ist. Ein Wechsel beginnt ein neues Gespräch und zieht offene "
            "Vorschläge des bisherigen Anbieters zurück."),
        section));
    for (ProviderKind kind : AIProviders::allProviderKinds)
        column->addWidget(providerBlock(kind));
    auto* limitRow = new QHBoxLayout;
    limitRow->addWidget(label(QStringLiteral("Token-Grenze je Nachricht"), section, -2));
    tokenLimit_ = new QComboBox(section);
    tokenLimit_->setObjectName(QStringLiteral("aiTokenLimit"));
    tokenLimit_->setMaximumWidth(360);
    for (std::int64_t limit : tokenLimits)
        tokenLimit_->addItem(tokenLimitLabel(limit), QVariant::fromValue<qlonglong>(limit));
    // The activated signal comes only from the user's choice, not from setCurrentIndex in refresh.
    // The limit is read from the item's data, so the label can be reworded freely.
    connect(tokenLimit_, &QComboBox::activated, this, [this](int index) {
        if (!refreshing_ && service_)
            service_->setTokenLimit(tokenLimit_->itemData(index).toLongLong());
    });
    limitRow->addWidget(tokenLimit_);
    limitRow->addStretch(1);
    column->addLayout(limitRow);
    column->addWidget(caption(
        QStringLiteral(
            "Zählt Eingabe und Ausgabe, wie der Anbieter sie meldet. Vor jeder weiteren Anfrage geprüft; "
            "eine laufende Anfrage endet noch. Eine neue Nachricht setzt den Auftrag fort. Das "
            "Gesprächsfenster zeigt die Tokens; Preise nennt die Seite des Anbieters."),
        section));
    auto* openRow = new QHBoxLayout;
    open_ = new QPushButton(QStringLiteral("Gespräch öffnen …"), section);
    connect(open_, &QPushButton::clicked, this, [this] {
        if (service_)
            service_->window().present();
    });
    openRow->addWidget(open_);
    readiness_ = caption({}, section);
    readiness_->setObjectName(QStringLiteral("aiReadiness"));
    openRow->addWidget(readiness_, 1);
    column->addLayout(openRow);
    return section;
}

QWidget* AIIntegrationSettings::providerBlock(ProviderKind kind) {
    auto* block = new QWidget(this);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(4, 0, 0, 0);
    column->setSpacing(6);
    // This lookup creates the block's entry, which refresh later walks over. The handlers below
    // look the block up again by kind instead of holding this local reference.
    Block& b = blocks_[kind];
    b.title = label({}, block);
    QFont f = b.title->font();
    f.setBold(true);
    b.title->setFont(f);
    column->addWidget(b.title);

    auto* keyRow = new QHBoxLayout;
    b.key = new QLineEdit(block);
    const QString wire = q(Base::JSON::wireName(kind));
    b.key->setObjectName(QStringLiteral("key-") + wire);
    b.key->setEchoMode(QLineEdit::Password);
    b.key->setMaximumWidth(320);
    // A typed key stays in this field only: no undo, no drag, no copy out of it.
    b.key->setDragEnabled(false);
    b.key->setContextMenuPolicy(Qt::NoContextMenu);
    keyRow->addWidget(b.key, 1);
    b.save = new QPushButton(QStringLiteral("Sichern"), block);
    b.save->setObjectName(QStringLiteral("save-") + wire);
    connect(b.save, &QPushButton::clicked, this, [this, kind] {
        Block& bl = blocks_[kind];
        if (!service_ || bl.key->text().isEmpty())
            return;
        std::string typed = bl.key->text().toStdString();
        // The text is copied out before clearing. Clearing fires textChanged, so refresh disables
        // the save button before the service gets the key.
        bl.key->clear();
        service_->saveKey(typed, kind);
        std::fill(typed.begin(), typed.end(), '\0');
    });
    // Save depends on whether the field has text, so each keystroke runs refresh. That does not
    // disturb typing, because refresh sets only the placeholder of this field, not its text.
    connect(b.key, &QLineEdit::textChanged, this, &AIIntegrationSettings::refresh);
    // Return goes through the button's click, which does nothing while the button is disabled, so
    // Return in an empty field saves nothing.
    connect(b.key, &QLineEdit::returnPressed, b.save, &QPushButton::click);
    keyRow->addWidget(b.save);
    b.remove = new QPushButton(QStringLiteral("Löschen"), block);
    b.remove->setObjectName(QStringLiteral("delete-") + wire);
    connect(b.remove, &QPushButton::clicked, this, [this, kind] {
        if (service_)
            service_->deleteKey(kind);
    });
    keyRow->addWidget(b.remove);
    keyRow->addStretch(1);
    column->addLayout(keyRow);
    b.status = label({}, block, -2);
    b.status->setObjectName(QStringLiteral("keyStatus-") + wire);
    column->addWidget(b.status);

    auto* modelRow = new QHBoxLayout;
    b.model = new QLineEdit(block);
    b.model->setObjectName(QStringLiteral("model-") + wire);
    b.model->setPlaceholderText(QStringLiteral("Modell"));
    b.model->setMaximumWidth(200);
    connect(b.model, &QLineEdit::textChanged, this, &AIIntegrationSettings::refresh);
    // Return reaches applyModel even when the button is disabled; applyModel therefore tests the
    // button's state itself.
    connect(b.model, &QLineEdit::returnPressed, this, [this, kind] { applyModel(kind); });
    modelRow->addWidget(b.model, 1);
    b.apply = new QPushButton(QStringLiteral("Übernehmen"), block);
    b.apply->setObjectName(QStringLiteral("apply-") + wire);
    connect(b.apply, &QPushButton::clicked, this, [this, kind] { applyModel(kind); });
    modelRow->addWidget(b.apply);
    modelRow->addWidget(
        label(QStringLiteral("Standard: ") + q(AIProviders::defaultModel(kind)), block, -3, secondary));
    modelRow->addStretch(1);
    column->addLayout(modelRow);

    // Only the Anthropic block has this option, which is why refresh tests fallback_ before using
    // it.
    if (kind == ProviderKind::anthropic) {
        fallback_ = new QCheckBox(QStringLiteral("Bei Ablehnung auf anderes Modell ausweichen"), block);
        fallback_->setObjectName(QStringLiteral("aiFallback"));
        connect(fallback_, &QCheckBox::toggled, this, [this](bool on) {
            if (!refreshing_ && service_)
                service_->setAnthropicFallback(on);
        });
        column->addWidget(fallback_);
        fallbackText_ = caption({}, block);
        fallbackText_->setObjectName(QStringLiteral("aiFallbackText"));
        column->addWidget(fallbackText_);
    }
    return block;
}

void AIIntegrationSettings::applyModel(ProviderKind kind) {
    Block& b = blocks_[kind];
    // The button's enabled state serves as the check result: refresh has set it to true only for
    // an acceptable name that differs from the stored one.
    if (!service_ || !b.apply->isEnabled())
        return;
    // On success the field takes the name as the service now holds it, which may differ from what
    // was typed. On failure the typed text stays for correction.
    if (service_->setModel(b.model->text().toStdString(), kind))
        b.model->setText(q(service_->model(kind)));
}

void AIIntegrationSettings::refresh() {
    // A call that arrives while a refresh is running is dropped, not queued. This stops the
    // signals of the widgets being set from starting another run.
    if (!access_service_ || !service_ || !store_ || refreshing_)
        return;
    // From here to the end the handlers ignore widget signals. A return added in between must
    // reset the flag first, or the page would stop updating and its checkboxes would no longer
    // reach the services.
    refreshing_ = true;
    ExternalAccessService& a = *access_service_;
    InAppAIService& s = *service_;

    // ---- external access ----
    access_->setChecked(a.enabled());
    const auto& phase = a.phase();
    using PK = ExternalAccessService::Phase::Kind;
    // A client counts only while the service listens, so a leftover client list in another phase
    // cannot turn the dot green.
    const bool connected = phase.kind == PK::listening && !a.clients().empty();
    QString status;
    QColor colour = grey;
    switch (phase.kind) {
    case PK::off:
        status = QStringLiteral("Aus");
        break;
    case PK::listening:
        status = connected ? QStringLiteral("Verbunden") : QStringLiteral("Bereit, kein Client verbunden");
        colour = connected ? green : grey;
        break;
    case PK::failed:
        status = QStringLiteral("Fehler: ") + q(phase.reason);
        colour = red;
        break;
    }
    status_->setText(status);
    paintDot(statusDot_, colour);
    if (phase.kind == PK::listening) {
        if (connected) {
            QStringList lines{QStringLiteral("Verbundene Clients")};
            // One line per client: its reported name if there is one, otherwise the peer's name,
            // followed by the process id.
            for (const auto& peer : a.clients())
                lines << q(peer.client ? *peer.client : peer.name()) + QStringLiteral(" · PID ") +
                             QString::number(peer.pid);
            clients_->setText(lines.join(QLatin1Char('\n')));
        } else {
            clients_->setText(QStringLiteral(
                "Verbundene Clients: keine. Der Helfer verbindet sich, sobald Claude Desktop ihn startet."));
        }
    }
    // The text above is written only while listening. In the other phases the label is hidden, so
    // an outdated client list is not seen.
    clients_->setVisible(phase.kind == PK::listening);
    detail_->setText(q(a.detail()));

    // ---- rights ----
    const bool anyRoad = a.enabled() || s.provider().has_value();
    // In an exclusive group Qt ignores unchecking the checked button, so the old one stays checked
    // until the loop checks the new one, which releases it. The rights can be changed only while
    // external access or an in-app provider is on.
    for (int i = 0; i < 3; ++i) {
        levels_->button(i)->setChecked(ExternalAccessService::allPermissions[i] == a.permission());
        levels_->button(i)->setEnabled(anyRoad);
    }
    levelText_->setText(
        q(ExternalAccessService::sentence(a.permission())) +
        QStringLiteral(" Gilt für Claude Desktop (MCP) und für die KI in der App. Weniger Rechte ziehen "
                       "offene Vorschläge und laufende Analysen zurück."));
    transcript_->setChecked(a.transcriptText());
    // Stays usable while the release is on, even with both ways of access off, so that it can
    // still be withdrawn.
    transcript_->setEnabled(anyRoad || a.transcriptText());
    if (a.transcriptText())
        transcriptText_->setText(
            QStringLiteral(
                "An: transcript_search liefert Treffer seitenweise (höchstens %1) mit gekürztem Ausschnitt "
                "(bis %2 Wörter), transcript_get liest höchstens %3 Minuten je Aufruf. Der Text geht dabei "
                "an "
                "den Anbieter der KI (bei Claude Desktop Anthropic, in der App der gewählte Anbieter). Nie "
                "das "
                "ganze Transkript auf einmal.")
                .arg(CommandAPI::CommandLimits::transcriptHitsPage)
                .arg(CommandAPI::CommandLimits::transcriptExcerptWords)
                .arg(2));
    else
        transcriptText_->setText(QStringLiteral("Aus (Standard): Transkripttext verlässt die App nie; "
                                                "transcript_search und transcript_get antworten mit "
                                                "permission_denied. Eingeschaltet gehen gesuchte Stellen und "
                                                "gelesene Abschnitte an den Anbieter der KI."));
    confirm_->setChecked(store_->commandAPI().approvalPolicy == CommandAPI::ApprovalPolicy::alwaysAsk());

    // ---- in-app AI ----
    int chosen = 0;
    // The inverse of the click handler: provider index 0 gives button 1, and without a provider no
    // comparison matches and button 0, off, remains.
    for (std::size_t i = 0; i < AIProviders::allProviderKinds.size(); ++i)
        if (s.provider() == AIProviders::allProviderKinds[i])
            chosen = static_cast<int>(i) + 1;
    providers_->button(chosen)->setChecked(true);
    for (auto& [kind, b] : blocks_) {
        b.title->setText(q(AIProviders::title(kind)) +
                         (s.provider() == kind ? QStringLiteral(" · gewählt") : QString()));
        const bool has = s.hasKey(kind);
        b.key->setPlaceholderText(has ? QStringLiteral("Neuen API-Schlüssel eintragen")
                                      : QStringLiteral("API-Schlüssel"));
        // Neither field's text is changed in this loop, so a half-typed key or model name survives
        // any change in the services.
        b.save->setEnabled(!b.key->text().isEmpty());
        b.remove->setEnabled(has);
        QString keyText = has ? QStringLiteral("Ein Schlüssel liegt im Schlüsselbund dieses Computers.")
                              : QStringLiteral("Kein Schlüssel gespeichert.");
        if (auto message = s.keyMessage(kind))
            keyText += QStringLiteral(" ") + q(*message);
        b.status->setText(keyText);
        // Yields no value for a name that is not acceptable, which disables the button. Otherwise
        // the checked form, not the raw text, is compared with the stored model, so an unchanged
        // name cannot be applied again.
        auto checked = AIProviders::ProviderModelName::checked(b.model->text().toStdString());
        b.apply->setEnabled(checked && *checked != s.model(kind));
    }
    if (fallback_) {
        fallback_->setChecked(s.anthropicFallback());
        // A sorted copy, so the names appear in alphabetical order however the source list is
        // arranged.
        std::vector<std::string> names(AIProviders::AnthropicMessages::fallbackModels.begin(),
                                       AIProviders::AnthropicMessages::fallbackModels.end());
        std::sort(names.begin(), names.end());
        QStringList joined;
        for (const auto& n : names)
            joined << q(n);
        QString text =
            QStringLiteral("Lehnt Anthropics Sicherheitsfilter eine Anfrage ab, antwortet ein anderes "
                           "Claude-Modell, zu seinen eigenen Preisen (Beta). Nur für ") +
            joined.join(QStringLiteral(", ")) + QStringLiteral(".");
        // The extra sentence appears only when the fallback is on and the stored model is not in
        // the list. It goes by the stored model, not by a name still being typed.
        const std::string current = s.model(ProviderKind::anthropic);
        if (s.anthropicFallback() && std::find(names.begin(), names.end(), current) == names.end())
            text += QStringLiteral(" Das gewählte Modell kann nicht ausweichen.");
        fallbackText_->setText(text);
    }
    // The search uses the same qlonglong type as the items' data and gives -1 when the limit is
    // not offered.
    int limitIndex = tokenLimit_->findData(QVariant::fromValue<qlonglong>(s.tokenLimit()));
    if (limitIndex < 0) {
        // A stored limit the list does not offer is shown as it is.
        tokenLimit_->addItem(tokenLimitLabel(s.tokenLimit()), QVariant::fromValue<qlonglong>(s.tokenLimit()));
        // The new item is last, so with five entries before it the index is 5. It stays in the
        // box, and the next refresh finds it by its data instead of adding it again.
        limitIndex = tokenLimit_->count() - 1;
    }
    tokenLimit_->setCurrentIndex(limitIndex);
    // The missing provider is handled first, because the other two branches dereference it.
    if (!s.provider())
        readiness_->setText(QStringLiteral("Ausgeschaltet."));
    else if (s.ready())
        readiness_->setText(q(AIProviders::title(*s.provider())) + QStringLiteral(" · ") +
                            q(s.model(*s.provider())) + QStringLiteral(". ") +
                            q(ExternalAccessService::sentence(a.permission())));
    else
        readiness_->setText(q(AIProviders::title(*s.provider())) +
                            QStringLiteral(" ist gewählt, aber ohne Schlüssel."));
    // Reset last, after the final widget has been set, so that user input reaches the services
    // again.
    refreshing_ = false;
}

} // namespace KorvelPodcast
