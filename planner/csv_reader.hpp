// CSV input as spreadsheets write it (RFC 4180), read as its bytes arrive:
// records end at LF, CR LF or a CR alone; a field in double quotes may hold
// the separator, line ends and quotes (doubled); blanks before an opening
// quote are skipped. A line whose first character other than blanks is "#"
// is a comment, quotes and all; a line of blanks alone is no record.
//
// The separator is found on the first line that is neither blank nor a
// comment: ";" when that line has one and, outside quotes, no more commas
// than semicolons plus six (a decimal comma in each field of a plan); else
// ",". In a ";" file a comma in a field is its decimal point and reads as
// ".".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace planner {

class CsvReader {
public:
    enum class Problem { None, TooLong, QuoteNotClosed };

    struct Record {
        std::size_t line = 0;  // the line it begins on, counted from 1
        // The fields, unquoted; `fields` holds `count` of them (its strings
        // are kept from record to record).
        std::vector<std::string> fields;
        std::size_t count = 0;
        // TooLong: more than the limit's bytes before its line end, fields not
        // kept; QuoteNotClosed: the input ended inside quotes.
        Problem problem = Problem::None;
    };

    // A record of more than `maxRecord` bytes is TooLong.
    explicit CsvReader(std::size_t maxRecord) : maxRecord_(maxRecord) { begin_record(); }

    // Reads `bytes` up to the end of the next record, removing what it read
    // from them: true when a record is complete (record() has it).
    bool next(std::string_view& bytes);
    // At the end of the input: true when a last record without a line end
    // is there.
    bool finish();

    const Record& record() const { return record_; }
    char separator() const { return separator_; }

private:
    enum class Line { Start, Comment, Fields };

    void put(char c);
    void next_field();
    void begin_record();
    void end_record();
    bool inside_quotes() const { return quoted_ && !quotePending_; }

    std::size_t maxRecord_;
    Record record_;
    std::size_t line_ = 1;       // the line the next byte is on
    bool afterCr_ = false;       // the last byte was a CR: an LF now ends nothing
    bool recordDone_ = false;    // record() was handed out; the next byte begins another
    Line state_ = Line::Start;
    std::size_t bytes_ = 0;      // of the record so far
    char separator_ = 0;         // 0 until the first line that counts is read
    std::string firstRecord_;    // that line's bytes, split once its separator is known
    // The field being read.
    bool quoted_ = false;
    bool quotePending_ = false;  // a quote inside quotes: doubled, or the end of the quotes
    bool fieldStart_ = true;     // only blanks since the field began
    std::size_t commas_ = 0;     // outside quotes, on the first line
    std::size_t semicolons_ = 0;
};

}  // namespace planner
