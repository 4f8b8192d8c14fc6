#include "planner/csv_reader.hpp"

namespace planner {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Whether `c` outside quotes is more than a byte of its field: a line end, a
// quote, the separator, or a comma to be read as a point.
bool means_something(char c, char separator) {
    return c == '\n' || c == '\r' || c == '"' || c == separator || c == ',';
}

}  // namespace

bool CsvReader::next(std::string_view& bytes) {
    if (recordDone_) {
        begin_record();
        recordDone_ = false;
    }
    while (!bytes.empty()) {
        // Outside quotes, the bytes of fields and the separators between them
        // are taken at once, up to a byte that means more.
        if (state_ == Line::Fields && !quoted_ && separator_ != 0 && record_.problem == Problem::None) {
            std::size_t run = 0;
            while (run < bytes.size() && !means_something(bytes[run], separator_)) ++run;
            const bool separator = run < bytes.size() && bytes[run] == separator_;
            if (run + (separator ? 1 : 0) > 0 && bytes_ + run + 1 <= maxRecord_) {
                const std::string_view plain = bytes.substr(0, run);
                record_.fields[record_.count - 1].append(plain);
                if (fieldStart_ && plain.find_first_not_of(" \t") != std::string_view::npos) fieldStart_ = false;
                bytes_ += run;
                bytes.remove_prefix(run);
                afterCr_ = false;
                if (separator) {
                    next_field();
                    ++bytes_;
                    bytes.remove_prefix(1);
                }
                continue;
            }
        }
        const char c = bytes.front();
        bytes.remove_prefix(1);
        const bool lineEnd = c == '\n' || c == '\r';
        // CR LF is one line end; a CR alone is one too.
        const bool lfOfCrLf = c == '\n' && afterCr_;
        afterCr_ = c == '\r';
        if (lineEnd && !lfOfCrLf) ++line_;
        if (state_ == Line::Comment) {
            if (lineEnd) begin_record();
            continue;
        }
        if (lineEnd && !inside_quotes()) {
            if (state_ == Line::Start) {
                // A blank line, or the LF of the CR LF that ended a record.
                begin_record();
                continue;
            }
            end_record();
            return true;
        }
        if (state_ == Line::Start && !is_blank(c)) {
            if (c == '#') {
                state_ = Line::Comment;
                continue;
            }
            state_ = Line::Fields;
        }
        put(c);
    }
    return false;
}

bool CsvReader::finish() {
    if (recordDone_) {
        begin_record();
        recordDone_ = false;
    }
    if (state_ != Line::Fields) return false;
    if (inside_quotes() && record_.problem == Problem::None) record_.problem = Problem::QuoteNotClosed;
    end_record();
    return true;
}

void CsvReader::begin_record() {
    state_ = Line::Start;
    record_.line = line_;
    record_.problem = Problem::None;
    record_.count = 1;
    if (record_.fields.empty()) record_.fields.emplace_back();
    record_.fields[0].clear();
    bytes_ = 0;
    firstRecord_.clear();
    commas_ = semicolons_ = 0;
    quoted_ = quotePending_ = false;
    fieldStart_ = true;
}

void CsvReader::end_record() {
    recordDone_ = true;
    if (separator_ != 0) return;
    separator_ = semicolons_ > 0 && commas_ <= semicolons_ + 6 ? ';' : ',';
    if (record_.problem == Problem::TooLong) return;
    // The first line read again, now that its separator is known.
    const Problem problem = record_.problem;
    const std::size_t line = record_.line;
    const std::string bytes = std::move(firstRecord_);
    begin_record();
    for (const char c : bytes) put(c);
    record_.problem = problem;
    record_.line = line;
    recordDone_ = true;
}

void CsvReader::next_field() {
    if (record_.fields.size() == record_.count) record_.fields.emplace_back();
    record_.fields[record_.count++].clear();
    fieldStart_ = true;
}

void CsvReader::put(char c) {
    if (++bytes_ > maxRecord_ && record_.problem != Problem::TooLong) {
        // Past any plan: the record's end is still found, its bytes are not kept.
        record_.problem = Problem::TooLong;
        record_.count = 0;
        firstRecord_.clear();
    }
    const bool keep = record_.problem != Problem::TooLong && separator_ != 0;
    if (separator_ == 0 && record_.problem != Problem::TooLong) firstRecord_ += c;
    auto store = [&](char byte) {
        if (!keep) return;
        if (separator_ == ';' && byte == ',') byte = '.';
        record_.fields[record_.count - 1] += byte;
    };
    if (quoted_) {
        if (!quotePending_) {
            if (c == '"')
                quotePending_ = true;
            else
                store(c);
            return;
        }
        quotePending_ = false;
        if (c == '"') {
            store(c);
            return;
        }
        quoted_ = false;  // the quotes ended; the byte is read as outside them
    }
    if (separator_ == 0) {
        if (c == ',') ++commas_;
        if (c == ';') ++semicolons_;
    }
    if (separator_ == 0 ? (c == ',' || c == ';') : c == separator_) {
        if (keep)
            next_field();
        else
            fieldStart_ = true;
        return;
    }
    if (c == '"' && fieldStart_) {
        quoted_ = true;
        if (keep) record_.fields[record_.count - 1].clear();  // the blanks before the quote
        return;
    }
    if (!is_blank(c)) fieldStart_ = false;
    store(c);
}

}  // namespace planner
