/*
 * Turns a line of key=value words into line settings. The parser cuts the text at spaces and tabs,
 * lowers the case of both halves of a word and hands them to one function that checks the value
 * and stores it. Settings therefore change word by word, and a refused word leaves the earlier
 * ones applied.
 */
#include "line/LineSettings.h"

#include <cctype>
#include <string>

namespace velmora {

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool OnOff(const std::string& v, LineSettings::Switch& out) {
    if (v == "on") out = LineSettings::Switch::On;
    else if (v == "off") out = LineSettings::Switch::Off;
    else return false;
    return true;
}

bool Word(const std::string& key, const std::string& v, LineSettings& s) {
    if (key == "baud") {
        // Ten digits are enough for the 32-bit maximum, 4294967295, and too few to overflow the
        // 64-bit sum before the range check.
        if (v.empty() || v.size() > 10) return false;
        uint64_t rate = 0;
        for (const char c : v) {
            if (c < '0' || c > '9') return false;
            rate = rate * 10 + static_cast<uint64_t>(c - '0');
        }
        if (rate == 0 || rate > UINT32_MAX) return false;
        s.baud = static_cast<uint32_t>(rate);
        return true;
    }
    if (key == "parity") {
        if (v.size() != 1 || std::string_view("neoms").find(v[0]) == std::string_view::npos) return false;
        s.parity = v[0];
        return true;
    }
    if (key == "data") {
        if (v.size() != 1 || v[0] < '5' || v[0] > '8') return false;
        s.dataBits = v[0] - '0';
        return true;
    }
    if (key == "stop") {
        if (v == "1") s.stopBits = 1;
        else if (v == "1.5" || v == "2") s.stopBits = 2;
        else return false;
        return true;
    }
    if (key == "to") return OnOff(v, s.timeout);
    if (key == "xon") return OnOff(v, s.xon);
    if (key == "odsr") return OnOff(v, s.odsr);
    if (key == "octs") return OnOff(v, s.octs);
    if (key == "idsr") return OnOff(v, s.idsr);
    if (key == "dtr") {
        if (v == "hs") s.dtr = LineSettings::Switch::Handshake;
        else return OnOff(v, s.dtr);
        return true;
    }
    if (key == "rts") {
        if (v == "hs") s.rts = LineSettings::Switch::Handshake;
        else if (v == "tg") s.rts = LineSettings::Switch::Toggle;
        else return OnOff(v, s.rts);
        return true;
    }
    return false;
}

}  // namespace

bool ParseLineSettings(std::string_view text, LineSettings& settings) {
    bool any = false;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i == text.size()) break;
        size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
        const std::string_view word = text.substr(i, end - i);
        // The first '=' splits the word, so "baud=9600=1" has the value "9600=1" and is refused.
        const size_t eq = word.find('=');
        if (eq == std::string_view::npos || !Word(Lower(word.substr(0, eq)), Lower(word.substr(eq + 1)), settings))
            return false;
        any = true;
        i = end;
    }
    // A rate already in `settings` satisfies this test, so text without a baud word can pass;
    // blank text fails whatever `settings` holds.
    return any && settings.baud != 0;
}

}  // namespace velmora
