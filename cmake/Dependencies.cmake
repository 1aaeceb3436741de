# Every library comes from Debian's packages (scripts/setup).
find_package(Threads REQUIRED)
find_package(GTest 1.12 REQUIRED)
find_package(benchmark 1.7 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
find_package(ZLIB REQUIRED)
# Only its header: Base and PodcastDSP link CryptoShim (Sources/Base), which opens libcrypto at run time.
find_package(OpenSSL 3 REQUIRED)
find_package(EXPAT REQUIRED)
# Only its header: Base and AIProviders link CurlShim (Sources/Base), which opens libcurl at run time.
find_package(CURL 7.88 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(LAME REQUIRED IMPORTED_TARGET lame)
# Only their headers for the app: Platform links PortAudioShim (Sources/Platform), which opens PortAudio at run
# time and silences the stderr chatter of ALSA and JACK below it; tests that drive JACK link it themselves.
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)
# Only black-frame links libav itself; the app, its modules and the tests link LibavShim (Sources/Platform).
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil libswresample libswscale)
# Only its headers: Platform links SecretShim (Sources/Platform), which opens libsecret at run time, and GLib.
pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
# The app links EspeakShim (Sources/KorvelPodcast) instead; only Narrelle and the cleanup corpus link espeak-ng.
pkg_check_modules(ESPEAK REQUIRED IMPORTED_TARGET espeak-ng)
# The app links HEIFShim (Sources/KorvelPodcast) instead; only the tests' HEIC fixtures link libheif itself.
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Test)

set(BRISOLETTE_VST3_SDK /usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK
    CACHE PATH "VST3 SDK copy of Debian's juce-modules-source-data")
