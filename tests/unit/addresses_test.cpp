// The fatal report's address must tell the user which operation of the
// planner failed: every place in the planner that calls a fallible service
// gets an address of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "console/run_errors.hpp"
#include "fakes.hpp"
#include "planner/dialogue.hpp"

namespace {

struct Place {
    std::string file;  // without its directory
    unsigned line;
    unsigned column;
    console::Site site;
    std::string name() const { return file + ":" + std::to_string(line) + ":" + std::to_string(column); }
};

// Every place the planner passes through while it shows the banner, takes two
// plans (one through each branch of the calculation), prints both and ends.
std::vector<Place> planner_places() {
    fakes::FakeConsole fc;
    std::vector<console::Site> seen;
    fc.keys.type("10\r5\r5\r0\r100\r1\r1\r" "P" "N" "5\r5\r5\r0\r100\r2\r3\r" "P" "E");
    try {
        console::start_run(fc.console);
        fc.console.run.placesSeen = &seen;
        planner::run_dialogue(fc.console);
    } catch (const console::ProgramEnd&) {
    }
    EXPECT_EQ(fc.console.run.errorCode, 0) << "the dialogue ran to its end";
    std::map<std::string, Place> distinct;
    for (const console::Site& site : seen) {
        const std::string path = site.file_name();
        if (path.find("/planner/") == std::string::npos) continue;
        Place place{path.substr(path.rfind('/') + 1), site.line(), site.column(), site};
        distinct.emplace(place.name(), place);
    }
    std::vector<Place> places;
    for (auto& [name, place] : distinct) places.push_back(place);
    return places;
}

TEST(Addresses, NoTwoPlannerPlacesShareAnAddress) {
    const std::vector<Place> places = planner_places();
    std::map<std::string, int> perFile;
    std::map<std::uint32_t, std::string> byAddress;
    for (const Place& place : places) {
        ++perFile[place.file];
        const auto address = console::code_address(place.site);
        const std::uint32_t key = (std::uint32_t{address.segment} << 16) | address.offset;
        const auto [it, fresh] = byAddress.emplace(key, place.name());
        EXPECT_TRUE(fresh) << place.name() << " has the address of " << it->second;
    }
    // The check means something only where the places were reached.
    EXPECT_GE(perFile["plan.cpp"], 40) << "the calculation's operations, both branches";
    EXPECT_EQ(perFile["report.cpp"], 20) << "each report line is a place of its own";
    EXPECT_GE(perFile["dialogue.cpp"], 7) << "each figure of the form is a place of its own";
}

}  // namespace
