/*
 * Decodes a terminal's key bytes with a state machine and appends the key presses to the caller's
 * vector. Each byte enters through feed(), which hands it to the handler for the current state:
 * ground() for ordinary bytes, escape() after an ESC, then csi() or ss3(), which gather parameters
 * until a final byte names the key. The functions ahead of the class methods turn key numbers,
 * letters and modifiers into PC codes. A press pairs a character with a key code, and character 0
 * marks a key that has only a code. The caller must also call timeout() once deadline() has
 * passed, because feed() itself never compares the time with it.
 */
#include "platform/key_decoder.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "platform/cp437.hpp"

namespace platform {
namespace {

using console::KeyPress;

// PC key codes.
constexpr std::uint8_t kEscScan = 1;
constexpr std::uint8_t kBackspaceScan = 14;
constexpr std::uint8_t kTabScan = 15;
constexpr std::uint8_t kEnterScan = 28;
constexpr std::uint8_t kCtrl2Scan = 3;
// The same code as kTabScan; the character tells them apart, since Tab is sent as {9, 15} and
// Shift-Tab as {0, 15}.
constexpr std::uint8_t kShiftTabScan = 15;
constexpr std::uint8_t kAltOScan = 24;

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCtrlEnterByte = 10;
constexpr std::uint8_t kCtrlBackspaceByte = 127;

// An incomplete sequence other than a lone ESC is dropped after this long.
constexpr int kSequenceTimeoutMs = 1000;
// csi() and ss3() append while the size is at most 16, so params_ stops growing at 17 and that
// length alone marks an overlong sequence. The longest useful form, such as 27;8;1114111, needs
// 12.
constexpr std::size_t kMaxParams = 16;

// The bits are those of the xterm parameter less one, so parameter 6 gives 5, which is Shift with
// Ctrl.
enum Modifier : int { kPlain = 0, kShift = 1, kAlt = 2, kCtrl = 4 };

// The cursor and editing keys: plain, Ctrl and Alt codes.
struct EditKey {
    std::uint8_t plain, ctrl, alt;
};
constexpr EditKey kUp{72, 141, 152}, kDown{80, 145, 160}, kRight{77, 116, 157}, kLeft{75, 115, 155},
    kHome{71, 119, 151}, kEnd{79, 117, 159}, kPgUp{73, 132, 153}, kPgDn{81, 118, 161}, kIns{82, 146, 162},
    kDel{83, 147, 163};

// Letter keys' codes, a to z.
constexpr std::array<std::uint8_t, 26> kLetterScan{30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                   49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Alt wins over Ctrl when both are held. Shift has no code of its own here, so Shift-Up gives 72,
// just as Up does.
std::uint8_t edit_code(const EditKey& key, int modifiers) {
    if (modifiers & kAlt) return key.alt;
    if (modifiers & kCtrl) return key.ctrl;
    return key.plain;
}

// Function key n (1..12) with modifiers.
std::uint8_t function_code(int n, int modifiers) {
    // Each offset is one below the code of F1: F3 is 61, Shift-F3 86, Ctrl-F3 96 and Alt-F3 106.
    if (n <= 10) {
        if (modifiers & kAlt) return static_cast<std::uint8_t>(103 + n);
        if (modifiers & kCtrl) return static_cast<std::uint8_t>(93 + n);
        if (modifiers & kShift) return static_cast<std::uint8_t>(83 + n);
        return static_cast<std::uint8_t>(58 + n);
    }
    // F11 and F12 lie outside those runs and come in pairs: 133 and 134 plain, 135 and 136 with
    // Shift, 137 and 138 with Ctrl, 139 and 140 with Alt.
    const int base = n == 11 ? 0 : 1;
    if (modifiers & kAlt) return static_cast<std::uint8_t>(139 + base);
    if (modifiers & kCtrl) return static_cast<std::uint8_t>(137 + base);
    if (modifiers & kShift) return static_cast<std::uint8_t>(135 + base);
    return static_cast<std::uint8_t>(133 + base);
}

void extended(std::vector<KeyPress>& out, std::uint8_t scan) { out.push_back(KeyPress{0, scan}); }

// An empty string passes. Private markers such as "?" or "<" fail, which keeps terminal reports
// from being taken for keys.
bool plain_params(const std::string& params) {
    return std::all_of(params.begin(), params.end(), [](char c) { return (c >= '0' && c <= '9') || c == ';'; });
}

// The numbers of a parameter string "a;b;c"; a missing one reads as 1.
std::array<int, 3> numbers(const std::string& params) {
    // The string must hold digits and semicolons only, as both callers ensure. For ";5" the first
    // field has no digits and keeps its 1, and the second becomes 5.
    std::array<int, 3> n{1, 1, 1};
    std::size_t field = 0;
    const char* p = params.data();
    const char* end = p + params.size();
    while (p < end && field < n.size()) {
        int value = 0;
        auto [next, ec] = std::from_chars(p, end, value);
        // A number too large for int fails the conversion too, so its field keeps the default.
        if (ec == std::errc{}) n[field] = value;
        p = next;
        while (p < end && *p != ';') ++p;
        if (p < end) ++p;
        ++field;
    }
    return n;
}

// The modifiers of an xterm modifier parameter (1 + the bits).
int modifiers_of(int parameter) { return std::max(0, parameter - 1) & (kShift | kAlt | kCtrl); }

// The function key of a "CSI n ~" number and the Shift it implies, or 0.
int tilde_function_key(int n, int& modifiers) {
    // The numbering has gaps at 16 and 22, hence the different offsets: 15 is F5, 17 is F6, 21 is
    // F10 and 23 is F11.
    if (n >= 11 && n <= 15) return n - 10;
    if (n >= 17 && n <= 21) return n - 11;
    if (n == 23 || n == 24) return n - 12;
    // F13 to F20 of the VT220 keyboard: Shift-F3 to Shift-F10 here.
    constexpr std::array<std::array<int, 2>, 8> kShifted{{{25, 3}, {26, 4}, {28, 5}, {29, 6}, {31, 7}, {32, 8}, {33, 9}, {34, 10}}};
    for (const auto& [number, key] : kShifted) {
        if (number == n) {
            // Shift is added only on a match, so when 0 is returned the caller can go on using its
            // modifiers for an editing key.
            modifiers |= kShift;
            return key;
        }
    }
    return 0;
}

const EditKey* tilde_edit_key(int n) {
    switch (n) {
    case 1: case 7: return &kHome;
    case 2: return &kIns;
    case 3: return &kDel;
    case 4: case 8: return &kEnd;
    case 5: return &kPgUp;
    case 6: return &kPgDn;
    default: return nullptr;
    }
}

const EditKey* letter_edit_key(std::uint8_t final) {
    switch (final) {
    case 'A': return &kUp;
    case 'B': return &kDown;
    case 'C': return &kRight;
    case 'D': return &kLeft;
    case 'H': return &kHome;
    case 'F': return &kEnd;
    default: return nullptr;
    }
}

// Folds a to d onto A to D. The modifier that the small letter implies is left to the caller:
// Shift after CSI, Ctrl after SS3.
const EditKey* rxvt_arrow(std::uint8_t final) {
    return final >= 'a' && final <= 'd' ? letter_edit_key(static_cast<std::uint8_t>(final - 'a' + 'A')) : nullptr;
}

// Takes an int because character_key() passes whole code points. Both cases of a letter give the
// same key, so Alt-a and Alt-A are both 30; the digit row runs from 120 for "1" to 129 for "0".
void alt_key(int byte, std::vector<KeyPress>& out) {
    if (byte >= 'a' && byte <= 'z') return extended(out, kLetterScan[byte - 'a']);
    if (byte >= 'A' && byte <= 'Z') return extended(out, kLetterScan[byte - 'A']);
    if (byte >= '1' && byte <= '9') return extended(out, static_cast<std::uint8_t>(120 + byte - '1'));
    if (byte == '0') return extended(out, 129);
    if (byte == '-') return extended(out, 130);
    if (byte == '=') return extended(out, 131);
    // Alt with anything else is no key the planner knows.
}

// Ctrl with a character key, as the PC keyboard gives it.
void ctrl_key(int code, std::vector<KeyPress>& out) {
    if (code >= 'a' && code <= 'z') return out.push_back(KeyPress{static_cast<std::uint8_t>(code - 'a' + 1), 0});
    if (code >= 'A' && code <= 'Z') return out.push_back(KeyPress{static_cast<std::uint8_t>(code - 'A' + 1), 0});
    switch (code) {
    // The character of these would be 0, which already marks a key without a character, so the
    // press carries the key code instead, as ground() does for a 0x00 byte.
    case '2': case '@': case ' ': return extended(out, kCtrl2Scan);
    case '[': return out.push_back(KeyPress{27, 0});
    case '\\': return out.push_back(KeyPress{28, 0});
    case ']': return out.push_back(KeyPress{29, 0});
    case '6': case '^': return out.push_back(KeyPress{30, 0});
    case '-': case '_': return out.push_back(KeyPress{31, 0});
    case 13: return out.push_back(KeyPress{kCtrlEnterByte, kEnterScan});
    case 8: case 127: return out.push_back(KeyPress{kCtrlBackspaceByte, kBackspaceScan});
    default: return;  // no such key on the PC keyboard
    }
}

// A character key reported by its code point with modifiers (CSI c;m u,
// CSI 27;m;c ~).
void character_key(int code, int modifiers, std::vector<KeyPress>& out) {
    // Alt is tested first, so Ctrl-Alt with a letter gives the Alt key.
    if (modifiers & kAlt) return alt_key(code, out);
    if (modifiers & kCtrl) return ctrl_key(code, out);
    switch (code) {
    case 13: return out.push_back(KeyPress{13, kEnterScan});
    case 9: return modifiers & kShift ? extended(out, kShiftTabScan) : out.push_back(KeyPress{9, kTabScan});
    case 27: return out.push_back(KeyPress{27, kEscScan});
    case 8: case 127: return out.push_back(KeyPress{8, kBackspaceScan});
    default: break;
    }
    // Only the letters a to z are folded: CSI 97;2 u has code 97 and Shift, and gives 65, "A".
    if ((modifiers & kShift) && code >= 'a' && code <= 'z') code -= 'a' - 'A';
    // Control codes are no key of their own in these forms.
    if (code >= 0x20 && code < 0x7F) return out.push_back(KeyPress{static_cast<std::uint8_t>(code), 0});
    if (code >= 0x80)
        if (auto cell = cp437_from_unicode(static_cast<char32_t>(code))) out.push_back(KeyPress{*cell, 0});
}

}  // namespace

// cookedLeft_ is left alone, because it counts input bytes and does not belong to any one
// sequence.
void KeyDecoder::reset() {
    state_ = State::Ground;
    params_.clear();
    alt_ = false;
    utf8Left_ = 0;
}

// Neither alt_ nor escAt_ changes here: escape() sets alt_ afterwards, and the time limit still
// runs from the ESC.
void KeyDecoder::start_sequence(State state) {
    state_ = state;
    params_.clear();
}

std::optional<std::int64_t> KeyDecoder::deadline() const {
    switch (state_) {
    case State::Ground:
        return std::nullopt;
    case State::Escape:
    case State::EscapeEscape:
        return escAt_ + kEscTimeoutMs;
    // Once a parameter or a second ESC has come, the bytes can no longer be a typed Alt-O, so the
    // longer limit applies.
    case State::Ss3:
        // ESC O alone is Alt-O as soon as a lone ESC would be Esc.
        return escAt_ + (params_.empty() && !alt_ ? kEscTimeoutMs : kSequenceTimeoutMs);
    default:
        // The time runs from the ESC, or from the lead byte of a UTF-8 character, and later bytes
        // do not extend it.
        return escAt_ + kSequenceTimeoutMs;
    }
}

void KeyDecoder::timeout(std::int64_t now_ms, std::vector<KeyPress>& out) {
    auto due = deadline();
    // Calling too early, or with nothing pending, does nothing, so a caller may call after any
    // wakeup.
    if (!due || now_ms < *due) return;
    // Two waiting ESC bytes are two presses of Esc: this line gives the first and the next line
    // the second. Other unfinished sequences, apart from a bare ESC O, are dropped by the reset.
    if (state_ == State::EscapeEscape) out.push_back(KeyPress{27, kEscScan});
    if (state_ == State::Escape || state_ == State::EscapeEscape) out.push_back(KeyPress{27, kEscScan});
    if (state_ == State::Ss3 && params_.empty() && !alt_) extended(out, kAltOScan);
    reset();
}

void KeyDecoder::feed(std::uint8_t byte, std::int64_t now_ms, std::vector<KeyPress>& out) {
    if (cookedLeft_ > 0) {
        // Counted for every byte, including those inside a sequence. The LF is changed before
        // dispatch, so ground() reports Enter as {13, 28} rather than the character 10.
        --cookedLeft_;
        if (byte == '\n') byte = '\r';
    }
    switch (state_) {
    case State::Ground:
        return ground(byte, now_ms, out);
    case State::Escape:
    case State::EscapeEscape:
        return escape(byte, now_ms, out);
    case State::Csi:
        return csi(byte, now_ms, out);
    case State::Ss3:
        return ss3(byte, now_ms, out);
    case State::LinuxFunction:
        // The state goes back first, because ground() may begin a new sequence with this very byte
        // and its choice must stand.
        state_ = State::Ground;
        if (byte >= 'A' && byte <= 'E') return extended(out, function_code(byte - 'A' + 1, kPlain));
        // A control byte or one from 0x7F up is read afresh; any other printable byte ends an
        // unknown sequence and is dropped with it.
        if (byte < 0x20 || byte >= 0x7F) return ground(byte, now_ms, out);
        return;
    case State::Utf8:
        if (byte >= 0x80 && byte <= 0xBF) {
            // Each continuation byte adds six bits: for C3 A9 the lead leaves 3, and 3 << 6 | 0x29
            // is 0xE9.
            utf8Code_ = (utf8Code_ << 6) | (byte & 0x3F);
            if (--utf8Left_ == 0) {
                state_ = State::Ground;
                if (auto cell = cp437_from_unicode(utf8Code_)) out.push_back(KeyPress{*cell, 0});
            }
            return;
        }
        // The broken character is dropped but this byte is kept, so C3 followed by "a" still types
        // "a". The reset must come first, since ground() does not leave the Utf8 state for a plain
        // character.
        reset();
        return ground(byte, now_ms, out);
    }
}

void KeyDecoder::escape(std::uint8_t byte, std::int64_t now_ms, std::vector<KeyPress>& out) {
    // Read before start_sequence() overwrites the state.
    const bool second = state_ == State::EscapeEscape;
    if (byte == '[' || byte == 'O') {
        start_sequence(byte == '[' ? State::Csi : State::Ss3);
        // ESC ESC [ ...: Alt with the key (rxvt's meta prefix).
        alt_ = second;
        return;
    }
    // The first ESC turns out to be a key of its own, and the second now belongs to this byte: ESC
    // ESC x gives Esc and then Alt-x. A third ESC gives one Esc and leaves two waiting.
    if (second) out.push_back(KeyPress{27, kEscScan});
    if (byte == kEsc) {
        state_ = State::EscapeEscape;
        escAt_ = now_ms;
        return;
    }
    // ESC with any other byte is Alt with that key; where the PC keyboard
    // has no such key, both are dropped.
    state_ = State::Ground;
    alt_key(byte, out);
}

void KeyDecoder::ground(std::uint8_t byte, std::int64_t now_ms, std::vector<KeyPress>& out) {
    if (byte == kEsc) {
        state_ = State::Escape;
        escAt_ = now_ms;
        alt_ = false;
    } else if (byte == 0x7F || byte == 0x08) {
        out.push_back(KeyPress{8, kBackspaceScan});
    } else if (byte == 0x00) {
        extended(out, kCtrl2Scan);
    } else if (byte == 0x0D) {
        out.push_back(KeyPress{13, kEnterScan});
    } else if (byte == 0x09) {
        out.push_back(KeyPress{9, kTabScan});
    } else if (byte < 0x80) {
        // Control bytes not handled above pass through as characters, so Ctrl-A arrives as 1.
        out.push_back(KeyPress{byte, 0});
    } else if (byte >= 0xC2 && byte <= 0xF4) {
        // C0 and C1 could only begin overlong forms, and F5 upwards would lie beyond U+10FFFF, so
        // neither gets here.
        state_ = State::Utf8;
        escAt_ = now_ms;
        utf8Left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        // The mask strips the length marker from the lead byte: E2 leaves 2, and with 82 and AC
        // the code becomes 0x20AC.
        utf8Code_ = byte & (byte >= 0xF0 ? 0x07 : byte >= 0xE0 ? 0x0F : 0x1F);
    }
    // Other bytes of 0x80 and above cannot start a character: dropped.
}

void KeyDecoder::csi(std::uint8_t byte, std::int64_t now_ms, std::vector<KeyPress>& out) {
    // Only directly after CSI; once there are parameters, "[" is a final byte like any other.
    if (byte == '[' && params_.empty()) {
        state_ = State::LinuxFunction;
    } else if (byte == '$' && plain_params(params_)) {
        // rxvt ends Shift-modified keys with "$", which is otherwise an
        // intermediate byte.
        state_ = State::Ground;
        // This test has to precede the range below, which contains "$". After a private marker, as
        // in "?1", the "$" is stored and the sequence goes on.
        finish_csi(byte, out);
    } else if (byte >= 0x20 && byte <= 0x3F) {
        // One byte past the limit marks a sequence too long to be a key.
        if (params_.size() <= kMaxParams) params_ += static_cast<char>(byte);
    } else if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::Ground;
        finish_csi(byte, out);
    } else {
        // A control byte, DEL or a byte from 0x80 up breaks the sequence off and is read afresh,
        // so an ESC in the middle starts a new one.
        reset();
        ground(byte, now_ms, out);
    }
    // Cleared only now because finish_csi() still needs it; left set, it could turn a later key
    // into an Alt key.
    if (state_ == State::Ground) alt_ = false;
}

void KeyDecoder::ss3(std::uint8_t byte, std::int64_t now_ms, std::vector<KeyPress>& out) {
    if ((byte >= '0' && byte <= '9') || byte == ';') {
        if (params_.size() <= kMaxParams) params_ += static_cast<char>(byte);
        return;
    }
    // Both are copied because reset() clears them, and the reset has to precede ground(), which
    // expects no sequence in progress.
    const bool alt = alt_;
    const std::string params = params_;
    reset();
    if (byte < 0x40 || byte > 0x7E) return ground(byte, now_ms, out);
    if (params.size() > kMaxParams) return;
    const std::array<int, 3> n = numbers(params);
    // A single number is the modifier itself, while with a semicolon it is the second: SS3 5 A and
    // SS3 1;5 A both mean Ctrl-Up, 141.
    int modifiers = params.empty() ? kPlain : modifiers_of(params.find(';') == std::string::npos ? n[0] : n[1]);
    if (alt) modifiers |= kAlt;
    if (byte >= 'P' && byte <= 'S') return extended(out, function_code(byte - 'P' + 1, modifiers));
    if (byte == 'M') return out.push_back(KeyPress{13, kEnterScan});
    if (byte >= 'j' && byte <= 'y') {
        // The sixteen characters stand in the order of the final bytes j to y: "m" is index 3,
        // "-", and "p" is index 6, "0".
        constexpr std::string_view keypad = "*+,-./0123456789";
        return out.push_back(KeyPress{static_cast<std::uint8_t>(keypad[byte - 'j']), 0});
    }
    if (const EditKey* key = rxvt_arrow(byte)) return extended(out, edit_code(*key, modifiers | kCtrl));
    if (const EditKey* key = letter_edit_key(byte)) return extended(out, edit_code(*key, modifiers));
}

void KeyDecoder::finish_csi(std::uint8_t final, std::vector<KeyPress>& out) {
    // Reports, mouse sequences and anything with other intermediate bytes
    // carry more than numbers; none is a key.
    if (params_.size() > kMaxParams || !plain_params(params_)) return;
    // A lone number leaves the second field at 1, which means no modifiers.
    const auto [first, second, third] = numbers(params_);
    int modifiers = modifiers_of(second) | (alt_ ? kAlt : kPlain);
    switch (final) {
    case '~':
    case '$':
    case '^':
    case '@': {
        if (final == '~' && first == 27) {
            // Without this count a missing character number would read as 1. A full form such as
            // 27;5;13 gives Ctrl-Enter.
            if (std::count(params_.begin(), params_.end(), ';') != 2) return;
            return character_key(third, modifiers, out);
        }
        if (final == '$') modifiers |= kShift;
        if (final == '^') modifiers |= kCtrl;
        if (final == '@') modifiers |= kCtrl | kShift;
        // Function keys are tried first: 25 becomes F3 with Shift added, hence 86, while 5 is none
        // of them and goes on to PgUp.
        if (int fn = tilde_function_key(first, modifiers)) return extended(out, function_code(fn, modifiers));
        if (const EditKey* key = tilde_edit_key(first)) return extended(out, edit_code(*key, modifiers));
        return;
    }
    case 'u':
        // An absent number would otherwise be read as code 1.
        if (params_.empty()) return;
        return character_key(first, modifiers, out);
    case 'Z':
        return extended(out, kShiftTabScan);
    default:
        break;
    }
    if (final >= 'P' && final <= 'S') return extended(out, function_code(final - 'P' + 1, modifiers));
    if (const EditKey* key = rxvt_arrow(final)) return extended(out, edit_code(*key, modifiers | kShift));
    if (const EditKey* key = letter_edit_key(final)) return extended(out, edit_code(*key, modifiers));
}

}  // namespace platform
