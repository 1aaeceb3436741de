#!/usr/bin/env bash
# The assistant plans exactly the edit said, in the real app from an empty HOME with no argument: "Anlegen"
# makes the four-track session and two 7-minute recordings (5 s of tone, 3 s of silence, over and over)
# land on tracks 1 and 2, the imported clip still selected. Each order is typed into the panel, its plan
# run with a second Return, and python3 reads the saved document:
#   "loesche von 1:00 bis 2:00" takes out that minute, never the whole selected recording;
#   "Spur 2 stumm, nein 3" mutes track 3 only; "alle Spuren stumm", then "ausser Spur 1 ab 2:00" is
#   refused with its time named, and "ausser Spur 1" mutes 2–4; "Spur 3 laut" unmutes track 3 alone;
#   "Spur 1 solo", then "Spur 2 statt Spur 1" solos track 2 alone; "Spur 1 und 2 solo", then "nein, Spur 3
#   statt 2" solos tracks 1 and 3; "Spur 1 und 2 solo", "lieber ohne Spur 2", "Spur 3 auch solo" solos 1 and 3,
#   and so do "Spur 1 und 2 solo", "nimm Spur 2 raus", "Spur 3 noch mit rein";
#   "Stille entfernen, nicht beim Gast", "… nicht beim Gast und nicht auf Spur 3", "… ausser auf Spur 1,
#   nein ausser auf Spur 2" and "Stille entfernen ausser auf Spur 2" cut track 1 and leave track 2 whole;
#   "Spur 2 laut und Stille entfernen ausser beim Gast" unmutes track 2 and leaves its clips;
#   "Pausen kuerzen ausser Spur 2 ueber 2 s" is refused for its exception and changes nothing;
#   "Pausen ueber 1,5 s auf 1 s kuerzen von 0:30 bis 1:00" shortens the pauses of that half minute only, and
#   "kuerze die pausen zwischen 1:00 und 2:00" answered "die zweite" those of that minute only;
#   "Fade 500 ms nur am Anfang" over track 1 fades its clips in and leaves their ends as they were;
#   "Stille entfernen" answered "nur der markierte Bereich", then "und Spur 2", cuts the guest beside track 1;
#   last, an order typed, a click on the name button "Host", then Ctrl+A, BackSpace and letters: the saved
#   document keeps its clips and no track solo.
# Usage: assistant_frames.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_atspi_bus "$0" "$@"
harness_need Xvfb xdotool import sox python3
harness_start "$artifacts"

# order TEXT SHOT: the order typed into the panel's field and Return pressed; screenshot SHOT.
order() {
    xdotool windowfocus --sync "$main" 2>/dev/null || true
    xdotool key --clearmodifiers ctrl+a BackSpace
    xdotool type --delay 20 "$1"
    xdotool key Return
    sleep 2
    harness_shot "$2"
}
# run SHOT: Return runs the plan shown.
run() {
    xdotool key Return
    sleep 3
    harness_shot "$1"
}

for name in Interview Gast; do
    sox -n -r 48000 -c 1 -b 16 "$HARNESS_TMP/seg.wav" synth 5 sine 220 vol 0.3 pad 0 3 &&
        sox "$HARNESS_TMP/seg.wav" "$HARNESS_TMP/$name.wav" repeat 52 trim 0 420 ||
        harness_fail "cannot make the recordings"
done
harness_app "$app"
harness_create_session
folder="$HOME/Documents/Neue Session"
[ -d "$folder" ] || folder="$HOME/Dokumente/Neue Session"
[ -d "$folder" ] || harness_fail "no session folder"
harness_import_files 3-imported "\"$HARNESS_TMP/Interview.wav\" \"$HARNESS_TMP/Gast.wav\""
harness_saved 'assert [[c["length"] for c in t.get("clips", [])] for t in s["tracks"][:2]] == [[420 * 48000]] * 2, "not both recordings"'
harness_assistant_panel
harness_shown "Auftrag" --with-text >/dev/null || harness_fail "the assistant panel did not appear"

# Material per track in seconds, and the clips of a track as (start, offset, length) in seconds.
material='
def material(t):
    return sum(c["length"] for c in t.get("clips", [])) / 48000
'

# ---- 1. the minute said, not the selected recording ----
order "loesche von 1:00 bis 2:00" 4-delete-plan
harness_shown "Bereich 1:00–2:00 auswählen" --with-text >/dev/null || harness_fail "the plan does not select 1:00–2:00"
run 5-deleted
harness_saved "$material"'
m = [material(t) for t in s["tracks"][:2]]
assert all(abs(x - 420) < 0.01 or abs(x - 360) < 0.01 for x in m) and min(m) < 400, m
for t in s["tracks"][:2]:
    if abs(material(t) - 360) < 0.01:
        kept = sorted((c["offset"] / 48000, (c["offset"] + c["length"]) / 48000) for c in t["clips"])
        assert abs(kept[0][0]) < 0.01 and abs(kept[0][1] - 60) < 0.01 and abs(kept[1][0] - 120) < 0.01, kept'
echo "deleted: 1:00–2:00 of the selected recording"

# ---- 2. a self-repair ----
order "Spur 2 stumm, nein 3" 6-repair-plan
run 7-repaired
harness_saved 'm = [t.get("mute", False) for t in s["tracks"]]; assert m == [False, False, True, False], m'
echo "muted: track 3 only"

# ---- 3. a reply takes a track out of the shown plan ----
order "alle Spuren stumm" 8-all-plan
# a reply with a time the narrowing does not take names it and leaves the plan as shown
order "ausser Spur 1 ab 2:00" 9-stray-reply
harness_shown "nicht verstanden" --with-text >/dev/null || harness_fail "the reply with a time was not refused"
harness_saved 'm = [t.get("mute", False) for t in s["tracks"]]; assert m == [False, False, True, False], m'
order "ausser Spur 1" 9-narrowed-plan
run 10-narrowed
harness_saved 'm = [t.get("mute", False) for t in s["tracks"]]; assert m == [False, True, True, True], m'
echo "muted: tracks 2, 3 and 4"
# a named track made audible again is its mute switched off, the others' kept
order "Spur 3 laut" 10-audible-plan
run 10-audible
harness_saved 'm = [t.get("mute", False) for t in s["tracks"]]; assert m == [False, True, False, True], m'
echo "audible: track 3 unmuted, 2 and 4 still muted"
# a reply puts one track in place of another
order "Spur 1 solo" 10-solo-plan
order "Spur 2 statt Spur 1" 10-swapped-plan
run 10-swapped
harness_saved 'm = [t.get("solo", False) for t in s["tracks"]]; assert m == [False, True, False, False], m'
echo "solo: track 2 instead of 1"
order "Spur 2 solo aus" 10-unsolo-plan
run 10-unsolo
harness_saved 'assert not any(t.get("solo", False) for t in s["tracks"]), "still solo"'
# the number after "statt" names a track as the one before it does
order "Spur 1 und 2 solo" 10-two-solo-plan
order "nein, Spur 3 statt 2" 10-bare-swap-plan
run 10-bare-swap
harness_saved 'm = [t.get("solo", False) for t in s["tracks"]]; assert m == [True, False, True, False], m'
echo "solo: tracks 1 and 3, track 3 said as a bare number after statt"
order "Spur 1 und 3 solo aus" 10-two-unsolo-plan
run 10-two-unsolo
harness_saved 'assert not any(t.get("solo", False) for t in s["tracks"]), "still solo"'
# replies said with a particle and with the verb again change the same plan's tracks
order "Spur 1 und 2 solo" 10-particle-plan
order "lieber ohne Spur 2" 10-particle-narrowed
order "Spur 3 auch solo" 10-particle-added
run 10-particle
harness_saved 'm = [t.get("solo", False) for t in s["tracks"]]; assert m == [True, False, True, False], m'
echo "solo: tracks 1 and 3 after \"lieber ohne Spur 2\" and \"Spur 3 auch solo\""
order "Spur 1 und 3 solo aus" 10-particle-unsolo-plan
run 10-particle-unsolo
harness_saved 'assert not any(t.get("solo", False) for t in s["tracks"]), "still solo"'
# and so do a verb with its particle
order "Spur 1 und 2 solo" 10-verb-plan
order "nimm Spur 2 raus" 10-verb-out
order "Spur 3 noch mit rein" 10-verb-in
run 10-verb
harness_saved 'm = [t.get("solo", False) for t in s["tracks"]]; assert m == [True, False, True, False], m'
echo "solo: tracks 1 and 3 after \"nimm Spur 2 raus\" and \"Spur 3 noch mit rein\""
order "Spur 1 und 3 solo aus" 10-verb-unsolo-plan
run 10-verb-unsolo
harness_saved 'assert not any(t.get("solo", False) for t in s["tracks"]), "still solo"'

# ---- 4. silence removal leaves the excepted track whole, said with "nicht" or "ausser" ----
keep="$HARNESS_TMP/kept.json"
# spares ORDER SHOT [WORD...]: the plan's silence step names Spur 1 and neither the guest nor WORD; once run, the
# guest's clips are as they were and track 1 is cut.
spares() {
    local said=$1 shot=$2 line word
    shift 2
    harness_saved 'json.dump(s["tracks"][1]["clips"], open("'"$keep"'", "w"))'
    order "$said" "$shot-plan"
    line=$(harness_shown "Stille entfernen ·" --with-text) || harness_fail "no silence step for: $said"
    echo "plan: $line"
    for word in Gast "Spur 2" "$@"; do
        case "$line" in *"$word"*) harness_fail "the silence step of '$said' names $word: $line" ;; esac
    done
    case "$line" in *"Spur 1"*) ;; *) harness_fail "the silence step of '$said' does not name Spur 1: $line" ;; esac
    run "$shot-ran"
    harness_saved '
assert s["tracks"][1]["name"].startswith("Gast"), s["tracks"][1]["name"]
assert s["tracks"][1]["clips"] == json.load(open("'"$keep"'")), "the guest track changed"
assert len(s["tracks"][0]["clips"]) > 10, len(s["tracks"][0]["clips"])'
    echo "silence, $said: removed on track 1, the guest untouched"
}
spares "Stille entfernen, nicht beim Gast" 11-negated
# Two negations of one list leave out both tracks: the step names track 1 alone.
spares "Stille entfernen, nicht beim Gast und nicht auf Spur 3" 11-two-negations "Spur 3"
# A correction of the exception replaces it: "ausser auf Spur 1, nein ausser auf Spur 2" spares track 2.
spares "Stille entfernen ausser auf Spur 1, nein ausser auf Spur 2" 11-repaired-exception
spares "Stille entfernen ausser auf Spur 2" 12-silence
# Each clause reads its own exception: the guest is unmuted by the first and spared by the second.
spares "Spur 2 laut und Stille entfernen ausser beim Gast" 12-clauses
harness_saved 'assert not s["tracks"][1].get("mute", False), "the guest still muted"'

# ---- 5. pauses shortened in the half minute said, nowhere else ----
# Shortening moves every track at once: an exception to it is refused by its words, the document kept.
harness_saved 'json.dump([t.get("clips", []) for t in s["tracks"]], open("'"$keep"'", "w"))'
order "Pausen kuerzen ausser Spur 2 ueber 2 s" 13-pauses-excepted
harness_shown "alle Spuren zugleich" --with-text >/dev/null || harness_fail "the excepted pause order was not refused for its exception"
harness_saved 'assert [t.get("clips", []) for t in s["tracks"]] == json.load(open("'"$keep"'")), "clips changed"'
echo "pauses, ausser Spur 2: refused, nothing changed"
harness_saved 'json.dump([[(c["start"], c["length"]) for t in s["tracks"] for c in t.get("clips", []) if c["start"] + c["length"] <= 30 * 48000], max(c["start"] + c["length"] for t in s["tracks"] for c in t.get("clips", []))], open("'"$keep"'", "w"))'
order "Pausen ueber 1,5 s auf 1 s kuerzen von 0:30 bis 1:00" 13-pauses-plan
harness_shown "Bereich 0:30–1:00" --with-text >/dev/null || harness_fail "the pause plan does not name 0:30–1:00"
run 14-pauses-ran
harness_saved '
early, end = json.load(open("'"$keep"'"))
now = max(c["start"] + c["length"] for t in s["tracks"] for c in t.get("clips", []))
assert [[c["start"], c["length"]] for t in s["tracks"] for c in t.get("clips", []) if c["start"] + c["length"] <= 30 * 48000] == early, "changed before 0:30"
assert 0 < end - now <= 10 * 48000, ((end - now) / 48000)'
echo "pauses: shortened within 0:30–1:00 only"

# ---- 6. a fade on one edge ----
harness_saved 'json.dump([c.get("fadeOut", 0) for c in s["tracks"][0]["clips"]], open("'"$keep"'", "w"))'
# Written with "ae" as the orders above: xdotool drops letters outside the keymap under load.
order "Waehle 0:00 bis 7:00 auf Spur 1" 15-select-plan
run 16-selected
order "Fade 500 ms nur am Anfang" 17-fade-plan
harness_shown "Fade-in · 500 ms" --with-text >/dev/null || harness_fail "the plan does not name a fade-in of 500 ms"
run 18-faded
harness_saved '
clips = s["tracks"][0]["clips"]
assert all(c.get("fadeIn", 0) == min(c["length"] // 2, 24000) for c in clips), [(c["length"], c.get("fadeIn")) for c in clips]
assert [c.get("fadeOut", 0) for c in clips] == json.load(open("'"$keep"'")), "a fade-out changed"'
echo "fades: every clip of track 1 fades in over 500 ms, no end changed"
# ---- 6b. a reply to a plan the scope answer led to adds to the selected track it shows ----
order "Stille entfernen" 18-scope-question
harness_shown "Soll die gesamte Session" --with-text >/dev/null || harness_fail "no scope question"
order "nur der markierte Bereich" 18-scope-answered
harness_shown "Stille entfernen · Bereich 0:00–7:00 · Spur 1" --with-text >/dev/null ||
    harness_fail "the range plan does not name the selected track 1"
order "und Spur 2" 18-scope-added
line=$(harness_shown "Stille entfernen · Bereich 0:00–7:00 ·" --with-text) || harness_fail "no range plan after the reply"
case "$line" in *"Spur 1"*"Spur 2"*) ;; *) harness_fail "the reply did not add track 2 to track 1: $line" ;; esac
run 18-scope-ran
harness_saved 'assert len(s["tracks"][1]["clips"]) > 10, len(s["tracks"][1]["clips"])'
echo "silence after the scope answer and \"und Spur 2\": the guest cut beside track 1"
# ---- 7. the pause question answered keeps the range the order said (last: it shortens the session) ----
harness_saved 'json.dump([[(c["start"], c["length"]) for t in s["tracks"] for c in t.get("clips", []) if c["start"] + c["length"] <= 60 * 48000], max(c["start"] + c["length"] for t in s["tracks"] for c in t.get("clips", []))], open("'"$keep"'", "w"))'
order "kuerze die pausen zwischen 1:00 und 2:00" 14-pauses-question
harness_shown "Welche Pausen" --with-text >/dev/null || harness_fail "no question which pauses"
order "die zweite" 14-pauses-answered
harness_shown "Bereich 1:00–2:00" --with-text >/dev/null || harness_fail "the answered pause plan does not name 1:00–2:00"
run 14-pauses-answered-ran
harness_saved '
early, end = json.load(open("'"$keep"'"))
now = max(c["start"] + c["length"] for t in s["tracks"] for c in t.get("clips", []))
assert [[c["start"], c["length"]] for t in s["tracks"] for c in t.get("clips", []) if c["start"] + c["length"] <= 60 * 48000] == early, "changed before 1:00"
assert 0 < end - now <= 60 * 48000, ((end - now) / 48000)'
echo "pauses after a question: shortened within 1:00–2:00 only"
# ---- 8. a click on a track's name takes no keys from the order (last: the click selects Spur 1) ----
# An order typed, a click on the name button "Host" of track 1, then Ctrl+A, BackSpace and the letters of
# the tool, split and solo keys: they edit the order, and the document keeps its clips with no track solo.
harness_saved 'json.dump([t.get("clips", []) for t in s["tracks"]], open("'"$keep"'", "w"))'
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool type --delay 20 "Spur 1"
read -r hx hy < <(harness_atspi button Host centre) || harness_fail "no name button Host"
xdotool mousemove "$hx" "$hy" click 1
sleep 0.5
xdotool key --clearmodifiers ctrl+a BackSpace
xdotool type --delay 20 "bstx"
sleep 1
harness_shot 19-keys-after-host
harness_saved 'assert [t.get("clips", []) for t in s["tracks"]] == json.load(open("'"$keep"'")), "clips changed"
assert not any(t.get("solo", False) for t in s["tracks"]), "a track soloed"'
echo "keys after a click on Host: the clips kept, no track solo"

echo "PASS"
