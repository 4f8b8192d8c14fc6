#include "platform/key_decoder.hpp"

#include <array>
#include <charconv>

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
constexpr std::uint8_t kShiftTabScan = 15;

// An incomplete sequence other than a lone ESC is dropped after this long.
constexpr int kSequenceTimeoutMs = 1000;
constexpr std::size_t kMaxParams = 16;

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

std::uint8_t edit_code(const EditKey& key, int modifiers) {
    if (modifiers & kAlt) return key.alt;
    if (modifiers & kCtrl) return key.ctrl;
    return key.plain;
}

// Function key n (1..12) with modifiers.
std::uint8_t function_code(int n, int modifiers) {
    if (n <= 10) {
        if (modifiers & kAlt) return static_cast<std::uint8_t>(103 + n);
        if (modifiers & kCtrl) return static_cast<std::uint8_t>(93 + n);
        if (modifiers & kShift) return static_cast<std::uint8_t>(83 + n);
        return static_cast<std::uint8_t>(58 + n);
    }
    const int base = n == 11 ? 0 : 1;
    if (modifiers & kAlt) return static_cast<std::uint8_t>(139 + base);
    if (modifiers & kCtrl) return static_cast<std::uint8_t>(137 + base);
    if (modifiers & kShift) return static_cast<std::uint8_t>(135 + base);
    return static_cast<std::uint8_t>(133 + base);
}

void extended(std::vector<KeyPress>& out, std::uint8_t scan) { out.push_back(KeyPress{0, scan}); }

// The numbers of a parameter string "a;b"; a missing one reads as 1.
std::array<int, 2> numbers(const std::string& params) {
    std::array<int, 2> n{1, 1};
    std::size_t field = 0;
    const char* p = params.data();
    const char* end = p + params.size();
    while (p < end && field < n.size()) {
        int value = 0;
        auto [next, ec] = std::from_chars(p, end, value);
        if (ec == std::errc{}) n[field] = value;
        p = next;
        while (p < end && *p != ';') ++p;
        if (p < end) ++p;
        ++field;
    }
    return n;
}

// The function key of a "CSI n ~" number, or 0.
int tilde_function_key(int n) {
    if (n >= 11 && n <= 15) return n - 10;
    if (n >= 17 && n <= 21) return n - 11;
    if (n == 23 || n == 24) return n - 12;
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

void alt_key(std::uint8_t byte, std::vector<KeyPress>& out) {
    if (byte >= 'a' && byte <= 'z') return extended(out, kLetterScan[byte - 'a']);
    if (byte >= 'A' && byte <= 'Z') return extended(out, kLetterScan[byte - 'A']);
    if (byte >= '1' && byte <= '9') return extended(out, static_cast<std::uint8_t>(120 + byte - '1'));
    if (byte == '0') return extended(out, 129);
    if (byte == '-') return extended(out, 130);
    if (byte == '=') return extended(out, 131);
    // Alt with anything else is no key the planner knows.
}

}  // namespace

void KeyDecoder::reset() {
    state_ = State::Ground;
    params_.clear();
    utf8Left_ = 0;
}

std::optional<std::int64_t> KeyDecoder::deadline() const {
    if (state_ == State::Ground) return std::nullopt;
    return escAt_ + (state_ == State::Escape ? kEscTimeoutMs : kSequenceTimeoutMs);
}

void KeyDecoder::timeout(std::int64_t now_ms, std::vector<KeyPress>& out) {
    auto due = deadline();
    if (!due || now_ms < *due) return;
    if (state_ == State::Escape) out.push_back(KeyPress{27, kEscScan});
    reset();
}

void KeyDecoder::feed(std::uint8_t byte, std::int64_t now_ms, std::vector<KeyPress>& out) {
    switch (state_) {
    case State::Ground:
        return ground(byte, now_ms, out);
    case State::Escape:
        state_ = State::Ground;
        if (byte == '[') {
            state_ = State::Csi;
            params_.clear();
        } else if (byte == 'O') {
            state_ = State::Ss3;
            params_.clear();
        } else if (byte == 0x1B) {
            out.push_back(KeyPress{27, kEscScan});
            ground(byte, now_ms, out);
        } else {
            alt_key(byte, out);
        }
        return;
    case State::Csi:
        if (byte == '[' && params_.empty()) {
            state_ = State::LinuxFunction;
        } else if (byte >= 0x20 && byte <= 0x3F) {
            // One byte past the limit marks a sequence too long to be a key.
            if (params_.size() <= kMaxParams) params_ += static_cast<char>(byte);
        } else if (byte >= 0x40 && byte <= 0x7E) {
            state_ = State::Ground;
            finish_csi(byte, out);
        } else {
            reset();
            ground(byte, now_ms, out);
        }
        return;
    case State::Ss3:
        if (byte >= '0' && byte <= '9') {
            if (params_.size() <= kMaxParams) params_ += static_cast<char>(byte);
            return;
        }
        state_ = State::Ground;
        if (byte < 0x40 || byte > 0x7E) return ground(byte, now_ms, out);
        if (params_.size() > kMaxParams) return;
        if (byte >= 'P' && byte <= 'S') {
            const int mod = params_.empty() ? 0 : numbers(params_)[0] - 1;
            return extended(out, function_code(byte - 'P' + 1, mod));
        }
        if (byte == 'M') return out.push_back(KeyPress{13, kEnterScan});
        if (byte >= 'j' && byte <= 'y') {
            constexpr std::string_view keypad = "*+,-./0123456789";
            return out.push_back(KeyPress{static_cast<std::uint8_t>(keypad[byte - 'j']), 0});
        }
        if (const EditKey* key = letter_edit_key(byte)) return extended(out, key->plain);
        return;
    case State::LinuxFunction:
        state_ = State::Ground;
        if (byte >= 'A' && byte <= 'E') return extended(out, function_code(byte - 'A' + 1, kPlain));
        if (byte < 0x20 || byte >= 0x7F) return ground(byte, now_ms, out);
        return;
    case State::Utf8:
        if (byte >= 0x80 && byte <= 0xBF) {
            utf8Code_ = (utf8Code_ << 6) | (byte & 0x3F);
            if (--utf8Left_ == 0) {
                state_ = State::Ground;
                if (auto cell = cp437_from_unicode(utf8Code_)) out.push_back(KeyPress{*cell, 0});
            }
            return;
        }
        reset();
        return ground(byte, now_ms, out);
    }
}

void KeyDecoder::ground(std::uint8_t byte, std::int64_t now_ms, std::vector<KeyPress>& out) {
    if (byte == 0x1B) {
        state_ = State::Escape;
        escAt_ = now_ms;
    } else if (byte == 0x7F || byte == 0x08) {
        out.push_back(KeyPress{8, kBackspaceScan});
    } else if (byte == 0x00) {
        extended(out, kCtrl2Scan);
    } else if (byte == 0x0D) {
        out.push_back(KeyPress{13, kEnterScan});
    } else if (byte == 0x09) {
        out.push_back(KeyPress{9, kTabScan});
    } else if (byte < 0x80) {
        out.push_back(KeyPress{byte, 0});
    } else if (byte >= 0xC2 && byte <= 0xF4) {
        state_ = State::Utf8;
        escAt_ = now_ms;
        utf8Left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        utf8Code_ = byte & (byte >= 0xF0 ? 0x07 : byte >= 0xE0 ? 0x0F : 0x1F);
    }
    // Other bytes of 0x80 and above cannot start a character: dropped.
}

void KeyDecoder::finish_csi(std::uint8_t final, std::vector<KeyPress>& out) {
    if (params_.size() > kMaxParams) return;
    // Reports and mouse sequences carry a private marker; none is a key.
    if (!params_.empty() && (params_[0] == '?' || params_[0] == '<' || params_[0] == '>' || params_[0] == '='))
        return;
    const auto [first, second] = numbers(params_);
    const int modifiers = second - 1;
    if (final == '~') {
        if (int fn = tilde_function_key(first)) return extended(out, function_code(fn, modifiers));
        if (const EditKey* key = tilde_edit_key(first)) return extended(out, edit_code(*key, modifiers));
        return;
    }
    if (final == 'Z') return extended(out, kShiftTabScan);
    if (final >= 'P' && final <= 'S') return extended(out, function_code(final - 'P' + 1, modifiers));
    if (const EditKey* key = letter_edit_key(final)) return extended(out, edit_code(*key, modifiers));
}

}  // namespace platform
