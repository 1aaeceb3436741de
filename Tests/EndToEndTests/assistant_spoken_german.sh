#!/usr/bin/env bash
# A spoken German order through the null device's command input, heard by whisper.cpp. From an empty HOME
# holding only whisper-tiny in the model folder (as the model manager leaves it) and "de_DE" as the spoken
# commands' language, the app starts with no argument, "Anlegen" makes the new session (four tracks) and the
# panel is shown from "Optionen". The null device's input plays espeak-ng's "Spur zwei stumm"; Alt+Space held
# while it plays puts what the app heard into the field. Return carries the order out (a second one confirms,
# should the panel ask), the history reads "Erledigt" (AT-SPI) and python3 reads track 2 alone muted from the
# saved document. whisper-tiny through this machine's whisper.cpp takes some 20 s a reading, so the talk may
# take a minute, more on a loaded machine. The model is the tests' cache of scripts/fetch-test-models (BRISOLETTE_TEST_MODELS).
# With "silence" as third argument the order is "Stille entfernen auf Spur eins" over a recording of tone and
# pauses imported onto track 1, in espeak-ng's female German voice at 120 words a minute (whisper-tiny hears
# its default voice as "Steren entfernen"); the history reads "Stille entfernt" and python3 reads track 1 cut
# at its pauses, the others as they were.
# Usage: assistant_spoken_german.sh APP ARTEFACT_FOLDER [silence]
app=$1 artifacts=$2 mode=${3:-mute}
models=${BRISOLETTE_TEST_MODELS:-${XDG_CACHE_HOME:-$HOME/.cache}/brisolette-test-models}
model="$models/data/Korvel Brenhal Studio/Models/ggml-tiny.bin"
. "$(dirname "$0")/harness.sh"
harness_atspi_bus "$0" "$@"
harness_need Xvfb xset xdotool import sox espeak-ng python3
[ -s "$model" ] || harness_fail "no whisper model at $model (scripts/fetch-test-models)"
harness_start "$artifacts"

if [ "$mode" = silence ]; then
    spoken="Stille entfernen auf Spur eins" voice=de+f2 speed=120 carried="Stille entfernt"
else
    spoken="Spur zwei stumm" voice=de speed=140 carried="Erledigt"
fi
espeak-ng -v "$voice" -s "$speed" -w "$HARNESS_TMP/order.wav" "$spoken" || harness_fail "espeak-ng failed"
sox -q "$HARNESS_TMP/order.wav" -r 48000 -c 1 "$HARNESS_TMP/spoken.wav" pad 1 2 ||
    harness_fail "cannot resample the recording"
export BRISOLETTE_NULL_INPUT=$HARNESS_TMP/spoken.wav
ini="$XDG_CONFIG_HOME/Korvel Brenhal/Brisolette Pro.ini"
mkdir -p "$(dirname "$ini")" "$HOME/.local/share/Korvel Brenhal Studio/Models"
printf '[General]\nassistant.speech.locale=de_DE\n' >"$ini"
cp "$model" "$HOME/.local/share/Korvel Brenhal Studio/Models/ggml-tiny.bin" || harness_fail "cannot place the model"

harness_app "$app"
harness_create_session
folder="$HOME/Documents/Neue Session"
[ -d "$folder" ] || folder="$HOME/Dokumente/Neue Session"
[ -d "$folder" ] || harness_fail "no session folder"
harness_saved 'm = [t.get("mute", False) for t in s["tracks"]]; assert m == [False] * 4, m'
if [ "$mode" = silence ]; then
    sox -n -r 48000 -c 1 -b 16 "$HARNESS_TMP/seg.wav" synth 5 sine 220 vol 0.3 pad 0 3 &&
        sox "$HARNESS_TMP/seg.wav" "$HARNESS_TMP/Interview.wav" repeat 7 trim 0 60 ||
        harness_fail "cannot make the recording"
    harness_import_files 2-imported "\"$HARNESS_TMP/Interview.wav\""
    harness_saved 'assert [len(t.get("clips", [])) for t in s["tracks"]] == [1, 0, 0, 0], "not on track 1"'
fi

harness_assistant_panel
harness_shot 3-panel
read -r x y < <(harness_atspi entry Auftrag centre) || harness_fail "the assistant panel did not appear"
ATSPI_WAIT=3 harness_atspi button Sprechen centre >/dev/null ||
    harness_fail "no talk button: the live recogniser is off although a whisper model is installed"

# heard_it TEXT: whether TEXT holds the order's words, the track too: a reading of its first words alone
# ("Stillen entfernen.") would end the hold before the rest is heard.
heard_it() {
    if [ "$mode" = silence ]; then
        case "$1" in *[Ss]till*entf*[Ss]pur*) return 0 ;; esac
    else
        case "$1" in *2*[Ss]tumm* | *zwei*[Ss]tumm*) return 0 ;; esac
    fi
    return 1
}
# Alt+Space held until the field holds the order: each reading takes this binding some 20 s on an idle core, and
# a release gives up the readings under way, so on a loaded machine the hold may last minutes (240 s at most).
# The auto-repeat is off meanwhile. Sets `heard`.
talk() {
    xdotool mousemove "$x" "$y" click 1
    xdotool key --clearmodifiers ctrl+a BackSpace
    xset r off
    xdotool keydown alt+space
    sleep 6
    local deadline=$((SECONDS + 234))
    while [ "$SECONDS" -lt "$deadline" ]; do
        heard_it "$(ATSPI_WAIT=2 harness_atspi entry Auftrag text 2>/dev/null)" && break
        sleep 1
    done
    xdotool keyup alt+space
    xset r on
    heard=""
    deadline=$((SECONDS + 60))
    while [ "$SECONDS" -lt "$deadline" ]; do
        now=$(ATSPI_WAIT=2 harness_atspi entry Auftrag text 2>/dev/null | xargs) || now=""
        [ -n "$now" ] && heard=$now
        heard_it "$heard" && break
        sleep 1
    done
}
talk
echo "said: $spoken; heard: $heard"
harness_shot 4-heard
[ -n "$heard" ] || harness_fail "the app wrote nothing for the spoken order"

xdotool mousemove "$x" "$y" click 1
xdotool key Return
sleep 2
harness_shot 5-plan
if ! ATSPI_WAIT=3 harness_shown "$carried" >/dev/null; then
    xdotool key Return
    sleep 2
fi
harness_shot 6-ran
harness_shown "$carried" >/dev/null || harness_fail "\"$heard\" was not carried out"
if [ "$mode" = silence ]; then
    harness_saved '
n = [len(t.get("clips", [])) for t in s["tracks"]]
assert n[0] >= 6 and n[1:] == [0, 0, 0], n
assert sum(c["length"] for c in s["tracks"][0]["clips"]) < 50 * 48000, "the pauses are still there"'
    echo "track 1 cut at its pauses, the others as they were"
else
    harness_saved 'm = [t.get("mute", False) for t in s["tracks"]]; assert m == [False, True, False, False], m'
    echo "track 2 muted, the others as they were"
fi
echo "PASS"
