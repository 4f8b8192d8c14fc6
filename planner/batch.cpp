#include "planner/batch.hpp"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "planner/csv.hpp"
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

bool is_blank_line(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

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

    void line(std::string_view text) {
        ++lineNumber_;
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (is_blank_line(text) || text[text.find_first_not_of(" \t")] == '#') return;
        const bool first = !seenFirst_;
        seenFirst_ = true;

        if (first && is_column_names(text)) return;
        const FiguresReading reading = read_figures(text);

        ++summary_.plans;
        row_.clear();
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

    // A line too long to be a plan: refused, and its text not kept.
    void overlong_line() {
        ++lineNumber_;
        seenFirst_ = true;
        ++summary_.plans;
        row_.clear();
        fail_unread("longer than any plan");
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
    std::vector<std::uint8_t> block(kReadBlock);
    std::string carry;      // a line that runs across blocks
    bool overlong = false;  // the line being read is past kMaxLine: its rest is skipped
    // How much of a byte-order mark the input has begun with; once the input
    // has shown a byte that is not one, it is read as it comes.
    std::size_t markMatched = 0;
    bool atStart = true;
    // A line is at most kMaxLine bytes before its line end (LF or CR LF);
    // `carry` may hold one byte more, the CR of a CR LF.
    auto end_line = [&](std::string_view line) {
        std::string_view text = line;
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (overlong || text.size() > kMaxLine) {
            run.overlong_line();
        } else {
            run.line(line);
        }
        carry.clear();
        overlong = false;
    };
    // The limit is checked before a piece joins the line, wherever the line
    // began and however its bytes arrived.
    auto take = [&](std::string_view piece) {
        if (overlong) return;
        if (carry.size() + piece.size() > kMaxLine + 1) {
            overlong = true;
            carry.clear();
        } else {
            carry.append(piece);
        }
    };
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
            if (atStart) take(kByteOrderMark.substr(0, markMatched));
            if (!carry.empty() || overlong) end_line(carry);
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
                take(kByteOrderMark.substr(0, markMatched));
                atStart = false;
            }
        }
        for (;;) {
            const std::size_t lf = rest.find('\n');
            if (lf == std::string_view::npos) break;
            const std::string_view piece = rest.substr(0, lf);
            if (carry.empty() && !overlong) {
                // The whole line is in this block: no copy.
                end_line(piece);
            } else {
                take(piece);
                end_line(carry);
            }
            rest.remove_prefix(lf + 1);
        }
        take(rest);
    }
    streams.flush_out();
    return run.summary();
}

}  // namespace planner
