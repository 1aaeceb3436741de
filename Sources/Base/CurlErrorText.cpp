/*
 * Turns a libcurl result code into a fixed German sentence through a single switch. Codes that
 * mean the same to a user share one text, and the address matters just for a refused protocol.
 * Nothing is kept between calls.
 */
#include "Base/CurlErrorText.hpp"

namespace Base::Hub {

std::string curlErrorText(CURLcode code, const std::string& url) {
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        return "Keine Verbindung zum Server";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "Der Server ist nicht erreichbar. Besteht eine Internetverbindung?";
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "Der Proxy-Server ist nicht erreichbar";
    case CURLE_OPERATION_TIMEDOUT:
        return "Zeitüberschreitung der Verbindung";
    case CURLE_PARTIAL_FILE:
        return "Die Übertragung brach vorzeitig ab: Der Server hat die Verbindung vor dem Ende der Datei "
               "getrennt";
    case CURLE_GOT_NOTHING:
        return "Der Server hat die Verbindung ohne Antwort getrennt";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return "Die Übertragung brach vorzeitig ab: Die Verbindung zum Server wurde unterbrochen";
    case CURLE_WEIRD_SERVER_REPLY:
        return "Der Server antwortete nicht verständlich";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return "Die sichere Verbindung ließ sich nicht herstellen: Das Zertifikat des Servers ist nicht "
               "vertrauenswürdig";
    case CURLE_SSL_CONNECT_ERROR:
        return "Die sichere Verbindung ließ sich nicht herstellen";
    case CURLE_UNSUPPORTED_PROTOCOL:
        return url.rfind("https://", 0) == 0 ? "Der Server leitete auf eine unverschlüsselte Adresse um"
                                             : "Nur HTTPS-Adressen werden geladen";
    case CURLE_URL_MALFORMAT:
        return "Die Adresse ist ungültig";
    case CURLE_TOO_MANY_REDIRECTS:
        return "Zu viele Weiterleitungen";
    // libcurl reports this when the write callback accepts fewer bytes than it was offered; the
    // text presumes a callback that stops at a size limit.
    case CURLE_WRITE_ERROR:
        return "Die Antwort des Servers ist zu groß";
    case CURLE_OUT_OF_MEMORY:
        return "Nicht genügend Arbeitsspeicher";
    case CURLE_RANGE_ERROR:
        return "Der Server kann einen angefangenen Download nicht fortsetzen";
    // CURLE_OK lands here too, so call this after a failure only. So does CURLE_FAILED_INIT, for
    // which Base::Curl::failure() can name the cause.
    default:
        return "Netzwerkfehler";
    }
}

} // namespace Base::Hub
