#!/usr/bin/env bash
# The episode fixture: three mono microphones of espeak-ng German speech taking turns (each voice with -6 dB of the other
# two and a pink noise floor, by sox), the second 0.25 s late, the third 0.25 s late and running 100 ppm fast.
# MICROPHONES=2 makes two (the second late and fast), for lengths whose three files and work would not fit the disk.
# `check` runs autopilot-probe once and checks its WAV with ffmpeg's ebur128 (I within 0.3 LU of -16 LUFS,
# true peak at most -1 + 0.1 dBTP) and the shifts against the known offsets; `bench` also times the probe
# plus an MP3 of its WAV by lame against the peer pipeline (sox -m, ffmpeg loudnorm in two passes, lame)
# in turn (A B A B ...), each run timed by /usr/bin/time, or by the paired timer PAIRED_TIMER names (called
# as TIMER -n RUNS --vs B -- A). MP3_PROBE (build/bin/mp3-encode-probe) makes our MP3 with the export's
# segmented encoder instead of lame. PEER_LAME_QUALITY gives the peer's lame that -q (unset: lame's default), so
# that both sides encode at the export's quality (2). Not a timed test.
# Usage: autopilot_episode.sh check|bench PROBE SECONDS [RUNS]
set -euo pipefail
mode=$1
probe=$(realpath "$2")
seconds=$3
runs=${4:-3}
count=${MICROPHONES:-3}
[ "$count" = 2 ] || [ "$count" = 3 ] || { echo "MICROPHONES is 2 or 3" >&2; exit 2; }
last=$((count - 1))
names=$(seq -f 'mic%g.f32' 1 "$count" | tr '\n' ' ')
# EPISODE_FOLDER keeps the fixture there and makes it only once.
if [ -n "${EPISODE_FOLDER:-}" ]; then
    work=$EPISODE_FOLDER
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
raw="-t raw -r 48000 -c 1 -e floating-point -b 32"

words="Heute sprechen wir über das Wetter, die Bahn, den Garten und warum der Kaffee am Morgen so wichtig
ist. Meine Nachbarin hat gestern einen neuen Hund bekommen, der sehr laut bellt. Im Studio ist es ruhig,
aber draußen regnet es seit Stunden. Wer hat eigentlich die Zeitung von letzter Woche gelesen?"
voices=(de de+f3 de+m4)
make_fixture() {
mkdir -p "$work/Episode/Media"
for i in $(seq 0 "$last"); do
    python3 - "$i" "$seconds" "$words" >"$work/text-$i.xml" <<'EOF'
import random, sys
# Turns: each voice speaks a sentence of ten words, then is silent for about two of the others' turns.
i, seconds = int(sys.argv[1]), int(sys.argv[2])
random.seed(i + 7)
w = sys.argv[3].split()
turns = [" ".join(random.choice(w) for _ in range(10)) for _ in range(seconds // 10 + 2)]
print(f'<speak><break time="{3600 * i}ms"/>' + "".join(f'{t} <break time="7200ms"/>' for t in turns) + "</speak>")
EOF
    espeak-ng -m -v "${voices[$i]}" -s 165 -f "$work/text-$i.xml" -w "$work/speech-$i.wav"
    sox "$work/speech-$i.wav" $raw "$work/voice-$i.f32" vol 0.5 rate -v 48000 trim 0 "$seconds"
done
for i in $(seq 0 "$last"); do
    others=""
    for o in $(seq 0 "$last"); do
        [ "$o" = "$i" ] || others="$others -v 0.5 $raw $work/voice-$o.f32"
    done
    sox -n $raw "$work/noise-$i.f32" synth "$seconds" pinknoise vol 0.003
    # shellcheck disable=SC2086
    sox -m -v 1 $raw "$work/voice-$i.f32" $others -v 1 $raw "$work/noise-$i.f32" $raw "$work/mic-$i.f32"
    rm -f "$work/noise-$i.f32"
done
mv "$work/mic-0.f32" "$work/Episode/Media/mic1.f32"
if [ "$count" = 3 ]; then
    sox $raw "$work/mic-1.f32" $raw "$work/Episode/Media/mic2.f32" pad 0.25 trim 0 "$seconds"
fi
# 100 ppm fast: the file's frames played as if recorded at 48004.8 Hz.
sox -t raw -r 48004.8 -c 1 -e floating-point -b 32 "$work/mic-$last.f32" $raw "$work/drift.f32" rate -v 48000
sox $raw "$work/drift.f32" $raw "$work/Episode/Media/mic$count.f32" pad 0.25 trim 0 "$seconds"
rm -f "$work"/voice-* "$work"/noise-* "$work"/mic-* "$work"/drift.f32 "$work"/speech-*
}
rm -rf "$work/Episode/Export" "$work/Episode/AutopilotWork" "$work/Episode/Media/"*-*.f32
[ -f "$work/Episode/Media/mic$count.f32" ] || make_fixture

# shellcheck disable=SC2086
${PROBE_WRAP:-} "$probe" "$work/Episode" $names | tee "$work/probe.txt"
wav=$(sed -n 's/^wav //p' "$work/probe.txt")
ffmpeg -nostats -hide_banner -i "$wav" -af ebur128=peak=true -f null - 2>"$work/ebur128.txt"
python3 - "$work/probe.txt" "$work/ebur128.txt" "$seconds" "$count" <<'EOF'
import re, sys
probe = open(sys.argv[1]).read()
summary = open(sys.argv[2]).read().split("Summary:")[-1]
seconds = float(sys.argv[3])
count = int(sys.argv[4])
integrated = float(re.search(r"I:\s+(-?[\d.]+) LUFS", summary).group(1))
peak = float(re.search(r"Peak:\s+(-?[\d.]+) dBFS", summary).group(1))
shift = {}
for line in probe.splitlines():
    if line.startswith("sync "):
        _, track, offset, ratio, accepted = line.split()
        shift[int(track)] = (float(offset), float(ratio), accepted == "1")
print(f"integrated {integrated} LUFS, true peak {peak} dBTP, sync {shift}")
failures = []
if abs(integrated + 16) > 0.3:
    failures.append("integrated loudness")
if peak > -1 + 0.1:
    failures.append("true peak")
if "verified 1" not in probe:
    failures.append("not verified")
# Output frame j of track i reads its file at j * ratio + shift, the latest track's shift being 0. All
# must read the same moment, within 10 frames (the fit of 9 windows of lags found to a sixth of a frame
# step): the second file runs 12000 frames late, the third (or the second of two) 12000 late and 100 ppm fast.
tracks = range(count)
if not all(shift.get(t, (0, 0, False))[2] for t in tracks):
    failures.append("sync refused")
else:
    j = 48000 * seconds / 2 - shift[0][0]
    moment = [j * shift[i][1] + shift[i][0] for i in tracks]
    if count == 3:
        moment[1] -= 12000
        if shift[0][1] != 1 or shift[1][1] != 1 or abs(moment[1] - moment[0]) > 10:
            failures.append("second offset")
    moment[-1] = (moment[-1] - 12000) * 1.0001
    if shift[0][1] != 1 or abs(shift[count - 1][1] - 1 / 1.0001) > 0.000005 or abs(moment[-1] - moment[0]) > 10:
        failures.append("drifting track's offset or drift")
if failures:
    sys.exit("failed: " + ", ".join(failures))
EOF
[ "$mode" = bench ] || exit 0

mics=$(for n in $names; do printf '%s ' "$work/Episode/Media/$n"; done)
cat >"$work/peer.sh" <<EOF
set -e
sox -m $(for m in $mics; do printf '%s %s ' "$raw" "$m"; done) "$work/peer.wav"
stats=\$(ffmpeg -nostats -hide_banner -i "$work/peer.wav" -af loudnorm=I=-16:TP=-1:print_format=json -f null - 2>&1 | tail -12)
value() { echo "\$stats" | sed -n "s/.*\"\$1\" : \"\\(.*\\)\".*/\\1/p"; }
ffmpeg -y -nostats -hide_banner -loglevel error -i "$work/peer.wav" -af loudnorm=I=-16:TP=-1:measured_I=\$(value input_i):measured_TP=\$(value input_tp):measured_LRA=\$(value input_lra):measured_thresh=\$(value input_thresh):offset=\$(value target_offset):linear=true -ar 48000 -c:a pcm_s24le "$work/peer-norm.wav"
lame --quiet ${PEER_LAME_QUALITY:+-q $PEER_LAME_QUALITY} -b 128 "$work/peer-norm.wav" "$work/peer.mp3"
rm -f "$work/peer.wav" "$work/peer-norm.wav" "$work/peer.mp3"
EOF
if [ -n "${MP3_PROBE:-}" ]; then
    mp3_line="\"$(realpath "$MP3_PROBE")\" cut 0 \"\$(ls \"$work\"/Episode/Export/*.wav)\" \"$work/ours.mp3\" 128 >/dev/null"
else
    mp3_line="lame --quiet -b 128 \"\$(ls \"$work\"/Episode/Export/*.wav)\" \"$work/ours.mp3\""
fi
cat >"$work/ours.sh" <<EOF
set -e
rm -rf "$work/Episode/Export" "$work/Episode/Media/"*-*.f32
"$probe" "$work/Episode" $names >>"$work/runs.txt"
$mp3_line
rm -f "$work/ours.mp3"
EOF
echo "== autopilot of $count x $seconds s (no transcription) + lame, against sox -m, loudnorm x 2, lame"
uptime
if [ -n "${PAIRED_TIMER:-}" ]; then
    $PAIRED_TIMER -n "$runs" --warmup 0 --timeout 3600 --vs "sh $work/peer.sh" -- sh "$work/ours.sh"
else
    rm -f "$work/times.txt"
    for _ in $(seq "$runs"); do
        /usr/bin/time -a -o "$work/times.txt" -f "A %e %U %S" sh "$work/ours.sh"
        /usr/bin/time -a -o "$work/times.txt" -f "B %e %U %S" sh "$work/peer.sh"
    done
    python3 - "$work/times.txt" <<'EOF'
import statistics, sys
runs = {"A": [], "B": []}
for line in open(sys.argv[1]):
    side, wall, user, system = line.split()
    runs[side].append((float(wall), float(user) + float(system)))
for side, name in (("A", "autopilot + lame"), ("B", "peer")):
    wall = [w for w, _ in runs[side]]
    cpu = [c for _, c in runs[side]]
    print(f"{name}: wall {' '.join(f'{w:.2f}' for w in wall)} s, min {min(wall):.2f} median "
          f"{statistics.median(wall):.2f}; cpu min {min(cpu):.2f} median {statistics.median(cpu):.2f} s")
ours, peer = (statistics.median(w for w, _ in runs[s]) for s in "AB")
print(f"median wall ratio {ours / peer:.3f}")
EOF
fi
uptime
cat "$work/runs.txt"
