#include "planner/batch.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "planner/csv.hpp"
#include "planner/csv_reader.hpp"
#include "planner/detached.hpp"
#include "planner/figures.hpp"
#include "planner/plan.hpp"

namespace planner {
namespace {

constexpr std::size_t kReadBlock = 64 * 1024;
// No plan needs more; a longer line is refused without being kept whole.
constexpr std::size_t kMaxLine = 64 * 1024;

std::string_view number_complaint(console::NumberError error) {
    switch (error) {
    case console::NumberError::Overflow:
        return "Overflow";
    case console::NumberError::TypeMismatch:
        return "Type mismatch";
    default:
        return "not a number";
    }
}

bool is_blank(std::string_view field) { return field.find_first_not_of(" \t") == std::string_view::npos; }

// "1 field", "2 fields".
std::string counted(std::size_t count, std::string_view noun) {
    std::string text = std::to_string(count);
    text += ' ';
    text += noun;
    if (count != 1) text += 's';
    return text;
}

class BatchRun {
public:
    explicit BatchRun(console::StandardStreams& streams) : streams_(streams) {
        row_.reserve(512);
        row_ = kPlanCsvHeader;
        row_ += '\n';
        streams_.write_out(row_);
    }

    void record(const CsvReader::Record& record) {
        lineNumber_ = record.line;
        if (record.problem == CsvReader::Problem::TooLong) {
            // Refused, and its text not kept.
            seenFirst_ = true;
            ++summary_.plans;
            row_.clear();
            fail_unread("longer than any plan");
            return;
        }
        // Fields beyond the seventh that are empty, as a spreadsheet's
        // empty columns, do not count; a row of empty cells is no plan.
        std::size_t count = record.count;
        while (count > kPlanFigures && is_blank(record.fields[count - 1])) --count;
        fields_.assign(record.fields.begin(), record.fields.begin() + static_cast<std::ptrdiff_t>(count));
        if (record.problem == CsvReader::Problem::None &&
            std::all_of(fields_.begin(), fields_.end(), [](std::string_view f) { return is_blank(f); }))
            return;
        const bool first = !seenFirst_;
        seenFirst_ = true;

        if (first && record.problem == CsvReader::Problem::None && are_column_names(fields_)) return;
        ++summary_.plans;
        row_.clear();
        if (record.problem == CsvReader::Problem::QuoteNotClosed) {
            fail_unread("a quoted field is not closed");
            return;
        }
        const FiguresReading reading = read_figure_fields(fields_);
        if (reading.fields != kPlanFigures) {
            fail_unread(counted(reading.fields, "field") + " where " + std::to_string(kPlanFigures) +
                        " are needed");
            return;
        }
        if (reading.unread >= 0) {
            std::string why(figure_name(reading.unread));
            why += reading.error == console::NumberError::Refused ? " is " : ": ";
            why += number_complaint(reading.error);
            fail_unread(why);
            return;
        }
        const PlanInputs& inputs = reading.inputs;
        PlanResults results{};
        if (const auto error = planner_.compute(inputs, results)) {
            ++summary_.failed;
            append_plan_row(row_, inputs, nullptr, error->message());
        } else {
            append_plan_row(row_, inputs, &results, "");
        }
        streams_.write_out(row_);
    }

    BatchSummary& summary() { return summary_; }

private:
    void fail_unread(const std::string& why) {
        ++summary_.failed;
        append_unread_row(row_, "line " + std::to_string(lineNumber_) + ": " + why);
        streams_.write_out(row_);
    }

    console::StandardStreams& streams_;
    // The plans' arithmetic reports failures through a console with its
    // error trap held; they come back here.
    DetachedPlanner planner_;
    std::string row_;
    std::vector<std::string_view> fields_;  // the record's, as the figures' reader takes them
    std::size_t lineNumber_ = 0;
    bool seenFirst_ = false;
    BatchSummary summary_;
};

}  // namespace

std::string failed_plans_line(std::size_t failed, std::size_t plans) {
    return "marquentis: " + std::to_string(failed) + " of " + counted(plans, "plan") + " failed\n";
}

BatchSummary run_batch(console::StandardStreams& streams) {
    BatchRun run(streams);
    CsvReader reader(kMaxLine);
    std::vector<std::uint8_t> block(kReadBlock);
    // Each record is answered as soon as its line end is read.
    auto read = [&](std::string_view bytes) {
        while (reader.next(bytes)) run.record(reader.record());
    };
    // How much of a byte-order mark the input has begun with; once the input
    // has shown a byte that is not one, it is read as it comes.
    std::size_t markMatched = 0;
    bool atStart = true;
    for (;;) {
        const console::InputChunk chunk = streams.read_in(block.data(), block.size(), true);
        if (chunk.kind == console::InputChunk::Kind::Interrupted) {
            run.summary().interrupted = true;
            break;
        }
        if (chunk.kind == console::InputChunk::Kind::Failed) {
            // A line cut short by the failure is not computed.
            run.summary().readError = chunk.error;
            break;
        }
        if (chunk.kind != console::InputChunk::Kind::Bytes) {
            if (atStart) read(kByteOrderMark.substr(0, markMatched));
            if (reader.finish()) run.record(reader.record());
            break;
        }
        const char* data = reinterpret_cast<const char*>(block.data());
        std::string_view rest(data, chunk.count);
        if (atStart) {
            while (!rest.empty() && markMatched < kByteOrderMark.size() && rest[0] == kByteOrderMark[markMatched]) {
                rest.remove_prefix(1);
                ++markMatched;
            }
            if (markMatched == kByteOrderMark.size()) {
                atStart = false;
            } else if (!rest.empty()) {
                // Not a mark after all: the bytes held back are the line's.
                read(kByteOrderMark.substr(0, markMatched));
                atStart = false;
            }
        }
        read(rest);
    }
    streams.flush_out();
    return run.summary();
}

}  // namespace planner
