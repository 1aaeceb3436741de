/*
 * Offers to download a speech model when a request comes in a language that has none installed,
 * and resumes the request afterwards. ask() decides whether to put the question and returns
 * without waiting; the answer and the end of the download arrive later through callbacks. These
 * hold the store weakly, since it can close while the box is open or the download runs. A failed
 * or stopped download is remembered per document in one variable of this process, a refusal in the
 * settings.
 */
#include "KorvelPodcast/Transcript/SpeechModelOffer.hpp"

#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Settings/SpeechModelSettings.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Transcript/TranscriptionDisplay.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "Platform/Speech/SpeechModelStore.hpp"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace KorvelPodcast::SpeechModelOffer {

namespace Models = Platform::SpeechModels;

namespace {
// The session (by its document identity) whose question led to a failed download: asking again at once
// would fail the same way while the hub is out of reach.
std::optional<Base::UUID> heldBackFor;
} // namespace

// False tells the caller to carry on with the request itself. True means the caller must stop
// there, because `then` takes over the request, or is dropped if the download fails or the store
// closes.
bool ask(StudioStore& store, const std::string& locale, QWidget* parent, std::function<void()> then) {
    // The region is cut off, so "de-DE" becomes "de"; a shorter string is taken as it is.
    const std::string language = locale.substr(0, 2);
    auto& settings = store.settingsStore();
    auto& downloads = SpeechModelDownloads::instance();
    const Models::CatalogueEntry* entry = Models::catalogueEntry(SpeechModelSettings::recommendedHere());
    if (entry == nullptr)
        entry = Models::catalogueEntry(Models::recommendedModel);
    // Each of these alone is enough to skip the question. An empty heldBackFor equals no document,
    // and since it holds one value, a failure in another document replaces it. A declined key that
    // is missing or holds anything but "true" counts as not declined.
    if (language == "en" || entry == nullptr || downloads.running() || heldBackFor == store.documentID() ||
        settings.text(declinedKey).value_or("") == "true" ||
        SpeechModelSettings::hasModelFor(language, &settings))
        return false;
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("speechModelOffer"));
    // The box outlives this function and deletes itself once closed, so no one else may delete it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(QStringLiteral("Sprachmodell herunterladen?"));
    box->setText(QStringLiteral("Für die Spracherkennung fehlt auf diesem Computer ein whisper.cpp-Modell."));
    box->setInformativeText(
        QStringLiteral(
            "Das empfohlene Modell „%1“ (%2) jetzt vom Hugging Face Hub laden? Es bleibt auf diesem "
            "Computer; Modelle verwaltest du unter Einstellungen › System › Spracherkennung.")
            .arg(QString::fromStdString(entry->title),
                 QString::fromStdString(Models::sizeText(entry->approximateBytes))));
    QPushButton* yes = box->addButton(QStringLiteral("Herunterladen"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Nein"), QMessageBox::RejectRole);
    box->setDefaultButton(yes);
    QPointer<StudioStore> alive(&store);
    // The id and title are copied into the handler, so it does not depend on the catalogue entry
    // later.
    QObject::connect(
        box, &QMessageBox::finished, box, [box, yes, alive, then, id = entry->id, title = entry->title] {
            if (!alive)
                return;
            // Anything but the download button counts as "Nein", closing the box included. The
            // refusal is stored before the request goes on, so a request that asks again at once
            // finds it.
            if (box->clickedButton() != yes) {
                alive->settingsStore().setText(declinedKey, "true");
                then();
                return;
            }
            // The status line follows the download; the request runs once the model is in place.
            auto& downloads = SpeechModelDownloads::instance();
            // Goes with the store, so the callback holds it weakly.
            QPointer<QObject> follow = new QObject(alive.data());
            // `follow` is the connection's context object: deleting it ends the status updates,
            // and as a child of the store it also goes when the store does.
            QObject::connect(&downloads, &SpeechModelDownloads::changed, follow, [alive, &downloads] {
                if (alive && downloads.running())
                    studioStatus(*alive).setStatus("Sprachmodell " + downloads.progressText());
            });
            // Runs when the download has ended, whether it succeeded or not. The status updates
            // are stopped first, so that they cannot write over the final message.
            downloads.start(id, [alive, then, follow, title](const std::optional<std::string>& failure) {
                if (follow)
                    follow->deleteLater();
                if (!alive)
                    return;
                if (failure) {
                    heldBackFor = alive->documentID();
                    // A cancelled download also arrives as a failure; this flag chooses the
                    // wording. Both cases hold the question back for this document.
                    const bool stopped = SpeechModelDownloads::instance().cancelled();
                    // The panel that asked shows it beside its button to the settings.
                    auto& display = transcription(*alive);
                    display.setError(stopped ? "Der Download von „" + title + "“ wurde abgebrochen."
                                            : "Das Sprachmodell „" + title + "“ ließ sich nicht laden: " +
                                                  *failure +
                                                  " Unter Einstellungen › System › Spracherkennung ein "
                                                  "Modell herunterladen oder eine Modelldatei wählen.");
                    studioStatus(*alive).setStatus(stopped ? "Download von „" + title + "“ abgebrochen."
                                                           : "Download fehlgeschlagen: " + *failure);
                    // `then` is not called here, so the request that led to the question ends with
                    // this message.
                    return;
                }
                // The speech status is refreshed before the request resumes, so that it already
                // reflects the new model.
                assistant(*alive).voice.refreshSpeechStatus();
                then();
            });
        });
    // open() shows the box and returns at once, unlike exec(), so true is returned before the
    // question has been answered.
    box->open();
    return true;
}

} // namespace KorvelPodcast::SpeechModelOffer
