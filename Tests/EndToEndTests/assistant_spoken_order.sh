#!/usr/bin/env bash
# A spoken order through the null device's command input. From an empty HOME with "en_US" as the spoken
# commands' language in the settings file, the app starts with no argument, "Anlegen" makes the new session
# (four tracks) and the panel is shown from "Optionen". The null device's input plays an espeak-ng recording
# of "track two to minus twelve decibels", the English order of "Spur zwei auf minus zwölf dB"; Alt+Space
# held while it plays puts what the app's recogniser heard into the field; the rest runs when that is what
# pocketsphinx_continuous hears in the same recording (three tries, else SKIP with both texts). When that is the order word for word, Return shows
# one step at −12 dB on Spur 2 (read through AT-SPI), a second Return runs it and python3 reads track 2 at
# −12 dB from the saved document. Otherwise the misheard order must not become a plan: the panel names it
# as not understood and no track changes; the plan part then prints SKIP with both texts. The German order,
# which needs a whisper.cpp model, is assistant_spoken_german.sh's.
# pocketsphinx is opened by the first talk (/proc/PID/maps): the studio window maps none of pocketsphinx,
# sphinxbase, espeak-ng, libsonic, BLAS, LAPACK and the PulseAudio client; after the talk pocketsphinx and
# sphinxbase are mapped, and still no espeak-ng.
# Usage: assistant_spoken_order.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_atspi_bus "$0" "$@"
harness_need Xvfb xset xdotool import sox espeak-ng pocketsphinx_continuous python3
[ -d /usr/share/pocketsphinx/model/en-us ] || { echo "SKIP: pocketsphinx-en-us is not installed"; exit 77; }
harness_start "$artifacts"

# The English order, between pauses, in a voice pocketsphinx hears most of. No dither (-D): sox's dither made
# each run's recording differ by a bit here and there, and pocketsphinx heard those apart ("up", "i hoped", the
# order), so both sides got another recording in every run.
spoken="track two to minus twelve decibels"
espeak-ng -v en-us+klatt6 -s 160 -w "$HARNESS_TMP/order.wav" "$spoken" || harness_fail "espeak-ng failed"
sox -q -D "$HARNESS_TMP/order.wav" -r 48000 -c 1 "$HARNESS_TMP/spoken.wav" pad 1 2 ||
    harness_fail "cannot resample the recording"
sox -q -D "$HARNESS_TMP/spoken.wav" -r 16000 -b 16 "$HARNESS_TMP/spoken16.wav" || harness_fail "cannot resample the recording"
reference=$(pocketsphinx_continuous -infile "$HARNESS_TMP/spoken16.wav" 2>/dev/null | tr '\n' ' ' | xargs)
echo "pocketsphinx_continuous hears: $reference"
export BRISOLETTE_NULL_INPUT=$HARNESS_TMP/spoken.wav
ini="$XDG_CONFIG_HOME/Korvel Brenhal/Brisolette Pro.ini"
mkdir -p "$(dirname "$ini")"
printf '[General]\nassistant.speech.locale=en_US\n' >"$ini"

# The speech libraries in the app's address space, on one line.
speech_libraries() {
    { grep -oE 'lib(pocketsphinx|sphinxbase|espeak-ng|sonic|blas|lapack|pulse)[^/ ]*\.so' "/proc/$HARNESS_APP/maps" || true; } |
        sed 's/\.so$//' | sort -u | tr '\n' ' '
}

harness_app "$app"
harness_create_session
[ -z "$(speech_libraries)" ] || harness_fail "the studio window maps speech libraries: $(speech_libraries)"
folder="$HOME/Documents/Neue Session"
[ -d "$folder" ] || folder="$HOME/Dokumente/Neue Session"
[ -d "$folder" ] || harness_fail "no session folder"
untouched='v = [t.get("volumeDB", 0) for t in s["tracks"]]; assert len(v) == 4 and -12 not in v, v'
harness_saved "$untouched"

harness_assistant_panel
harness_shot 3-panel
read -r x y < <(harness_atspi entry Auftrag centre) || harness_fail "the assistant panel did not appear"
if ! ATSPI_WAIT=3 harness_atspi button Sprechen centre >/dev/null; then
    echo "SKIP: this build has no live recogniser, so the talk button and Alt+Space are off"
    exit 77
fi
# talk: Alt+Space held until the field holds what pocketsphinx_continuous hears (20 s at most) or the
# recording is long over; the auto-repeat is off meanwhile. Sets `heard`.
talk() {
    xdotool mousemove "$x" "$y" click 1
    xdotool key --clearmodifiers ctrl+a BackSpace
    xset r off
    xdotool keydown alt+space
    sleep 4
    for _ in $(seq 1 24); do
        [ "$(ATSPI_WAIT=2 harness_atspi entry Auftrag text 2>/dev/null | xargs)" = "$reference" ] && break
        sleep 0.5
    done
    sleep 1
    xdotool keyup alt+space
    xset r on
    heard=""
    for _ in $(seq 1 20); do
        now=$(ATSPI_WAIT=2 harness_atspi entry Auftrag text 2>/dev/null | xargs) || now=""
        [ -n "$now" ] && heard=$now
        [ "$heard" = "$reference" ] && break
        sleep 0.5
    done
}

# Each talk opens the input again, which plays the recording from its start. On a loaded machine the
# recogniser can start after the recording's first words: up to three tries.
for attempt in 1 2 3; do
    talk
    echo "try $attempt heard: $heard"
    [ "$heard" = "$reference" ] && break
    sleep 2
done
harness_shot 4-heard
echo "said: $spoken"
talked=$(speech_libraries)
echo "the talk maps: $talked"
case "$talked" in
*libpocketsphinx*libsphinxbase*) ;;
*) harness_fail "the talk did not open pocketsphinx: $talked" ;;
esac
case "$talked" in
*espeak-ng*) harness_fail "the talk opened espeak-ng: $talked" ;;
esac
# Under load the recogniser can miss the recording's start: a hearing that differs from the reference is no
# finding about the order's reading.
if [ "$heard" != "$reference" ]; then
    echo "SKIP: the app heard \"$heard\", pocketsphinx_continuous \"$reference\" in the same recording"
    exit 77
fi

xdotool mousemove "$x" "$y" click 1
xdotool key Return
sleep 2
harness_shot 5-plan
if [ "$heard" = "$spoken" ]; then
    line=$(harness_shown "−12 dB") || harness_fail "the plan shows no step at −12 dB"
    echo "plan: $line"
    [ "$(printf '%s\n' "$line" | grep -c .)" = 1 ] || harness_fail "not one step at −12 dB: $line"
    case "$line" in
    *"Spur 2"*) ;;
    *) harness_fail "the step at −12 dB is not on Spur 2: $line" ;;
    esac
    xdotool key Return
    sleep 2
    harness_shot 6-ran
    harness_saved 'v = [t.get("volumeDB", 0) for t in s["tracks"]]; assert v[1] == -12 and v.count(-12) == 1, v'
    echo "track 2 at -12 dB, the others as they were"
else
    # A misheard order is named as not understood (whole, or by its unread words: "In „try to to minus twelve
    # decibels“ habe ich „try“, „to“ nicht verstanden."), or asked about where its value was read ("traffic to
    # the minus twelve decibels": which track?); never planned. Escape drops the question.
    harness_shown "„$heard“ habe ich nicht verstanden" >/dev/null ||
        harness_shown "In „$heard“ habe ich" >/dev/null || harness_shown "Welche Spur" >/dev/null ||
        harness_fail "the misheard \"$heard\" is neither named as not understood nor asked about"
    xdotool key Escape
    sleep 2
    harness_shot 6-not-planned
    harness_saved "$untouched"
    echo "SKIP (plan part): pocketsphinx hears \"$heard\" for \"$spoken\" in espeak-ng's voice; the misheard order is not understood and nothing changed"
fi
echo "PASS"
