// The six reports: golden output, exact requests and the order of sends and
// waits per vendor; enumeration tables and limits on the formatters.
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "orvix_raid.h"
#include "raid_records.h"
#include "raid_text.h"
#include "raid_fakes.h"

namespace {

// Plays scripted controller answers to the six RAID reports and compares the printed text, the
// request bytes and the order of sends and waits. The response builders lay out the answer bytes
// and the text constants beside them say what those bytes must print, so the two change together.
// A test queues its answers in the order in which the report will send, calls run and then checks
// out and the recorded steps. The later tests leave the exchange out: they decode byte patterns or
// set record fields directly and render them with record_text.
const std::string kDash54 = "------------------------------------------------------\n";
const std::string kDash48 = "------------------------------------------------\n";
const std::string kDash47 = "-----------------------------------------------\n";
const std::string kDash40 = "----------------------------------------\n";

class RaidReports : public RaidTest {
  protected:
    // A report reads its vendor from s and its answers from the fake, so both are set back here.
    // Tests with several rounds reset the fake again between them but do not clear s.
    void SetUp() override {
        fake::reset();
        clear_state(s);
    }
    // Runs one report with stdout captured; returns its result.
    // Returns the failure the run's report names, "" when none.
    std::string run(const std::function<void(ToolState &)> &report, int32_t vendor) {
        // The vendor is a plain number so that refused values such as 0 can be passed too.
        s.raid.vendor = Vendor{vendor};
        // out is overwritten by each run. The string returned tells how far the report came:
        // vendor when it was refused before a send, send when the first request failed, count when
        // the list was over the limit, items when the list was printed but an item request failed,
        // and empty when nothing failed.
        return run_reported(s, report, out);
    }
    std::string out;
};

// The count line must bring its own newline, or the second dash line would run on from it.
std::string count_header(const std::string &count_line) { return kDash54 + count_line + kDash54; }

// Answer to the PD, LD and array list requests: the count is in data byte 4 and the packed 16-bit
// ids follow from byte 5, so id 1 is in bytes 7 and 8. The first four bytes hold 0xEE and not 0,
// so that a count read from there would show as 238. The count is one byte, which limits the list
// to 255 ids.
Msg id_list_response(std::vector<uint16_t> ids) {
    MsgBuilder b;
    b.dfill(0, 4, 0xEE).d8(4, static_cast<uint8_t>(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) {
        b.d16(5 + 2 * i, ids[i]);
    }
    return b;
}

// ---------------------------------------------------------------- adapter

// RaidControllerInfo from data 4.
Msg controller_response(uint8_t mode) {
    // Record offsets are counted from data byte 4, so the numbers behind r + are the ones that the
    // layout test lists. The fillers in the unread stretches are letters and would show up in the
    // output if a text ran into them.
    const size_t r = 4;
    MsgBuilder b;
    b.dfill(0, 4, 0xEE)
        .dtext(r + 0, "RAIDCTL")
        .dtext(r + 80, "SER1")
        .dtext(r + 128, "PKG 5.1")
        .dtext(r + 162, "BIOS 7")
        .dtext(r + 196, "UEFI 8")
        .dtext(r + 230, "EXP 9")
        .dtext(r + 264, "NVD 10")
        .dtext(r + 298, "CPLD 11")
        .dfill(r + 332, 96, 'z')  // not read
        .d16(r + 428, 0x1000)
        .d16(r + 430, 0x10e2)
        .d16(r + 432, 0x1028)
        .d16(r + 434, 0x1fd4)
        .d16(r + 436, 0)
        .d8(r + 438, 255)
        .d8(r + 439, 254)
        .dfill(r + 440, 3, 'z')
        .dtext(r + 443, "5000ABCD")
        .dtext(r + 463, "B0")  // fills its 2 bytes; the cache size follows
        .d16(r + 465, 0x1001)
        .d16(r + 467, 8192)
        .d8(r + 469, mode)
        .dtext(r + 470, "DRV 1.2");
    return b;
}

// The part that both vendors print. The PCI ids are shown in decimal and in another order than
// they are stored: DevID 0x10e2 is 4322 and VenID 0x1000 is 4096, though VenID comes first in the
// record. 255 in the ROC temperature prints as N/A while 254 in the expander one is a real value,
// and a TMM status of 0 is N/A.
const std::string kControllerCommon =
    "\tController Name           : RAIDCTL\n"
    "\tSerial Number             : SER1\n"
    "\tFirmware Versions \n"
    "\tPackage Version           : PKG 5.1\n"
    "\tBIOS Version              : BIOS 7\n"
    "\tUEFI Version              : UEFI 8\n"
    "\tCPLD Version              : CPLD 11\n"
    "\tExpander Version          : EXP 9\n"
    "\tNVData Version            : NVD 10\n"
    "\tPCI Information \n"
    "\tDevID                     : 4322\n"
    "\tVenID                     : 4096\n"
    "\tSDevID                    : 8148\n"
    "\tSVenID                    : 4136\n"
    "\tTemperature \n"
    "\tROC Temperature           : N/A\n"
    "\tExpander Temperature      : 254\n"
    "\tTMM Status                   : N/A\n";

std::string controller_heading(int id) {
    return "\nRAID Controller Info ( ID : " + std::to_string(id) + " )\n" + kDash47;
}

TEST_F(RaidReports, AdapterInfoBroadcom) {
    // Controller ids take 32 bits in this list, where the other lists use 16. The id -5 checks
    // that the sign survives both in the heading and in the request.
    fake::answer(0, MsgBuilder().d8(0, 2).d32(1, 0).d32(5, static_cast<uint32_t>(-5)));
    fake::answer(0, controller_response(1));
    fake::answer(1);  // fails: the previous record is printed again
    // A failed item does not end the report: it goes on, prints the new id over the old record and
    // reports items at the end.
    EXPECT_EQ(run(raid_get_adapter_info, 1), "items");
    const std::string body = kControllerCommon + kDash48;
    EXPECT_EQ(out, count_header("             RAID Controller count 2\n") + controller_heading(0) +
                       body + controller_heading(-5) + body);
    // One wait of 2 stands before each item request and none before the list request; target 9
    // goes with vendor 1.
    expect_steps({send_step(MsgBuilder().header(1, 9, 0)), sleep_step(2),
                  send_step(raid_request(2, 9, 4, 0)), sleep_step(2),
                  send_step(raid_request(2, 9, 4, -5))});
}

TEST_F(RaidReports, AdapterInfoMicrosemi) {
    // Mode 2 is named HBA, while 4 is past the named modes and prints no line at all, not even the
    // label.
    for (uint8_t mode : {2, 4}) {
        SCOPED_TRACE(mode);
        fake::reset();
        fake::answer(0, MsgBuilder().d8(0, 1).d32(1, 3));
        fake::answer(0, controller_response(mode));
        EXPECT_EQ(run(raid_get_adapter_info, 2), "");
        const std::string mode_line = mode == 2 ? "\tMode                      : HBA\n" : "";
        // The lines for vendor 2 come after the common part. B0 has no end byte in the record, so
        // a text running on into the cache size behind it would show here; that size, 0x1001,
        // prints as 4097.
        EXPECT_EQ(out, count_header("             RAID Controller count 1\n") +
                           controller_heading(3) + kControllerCommon +
                           "\tWWN                       : 5000ABCD\n"
                           "\tHardware Revision         : B0\n"
                           "\tCache Size(MB)            : 4097\n"
                           "\tTotal Memory Size(MB)     : 8192\n" +
                           mode_line + "\tDriver Version            : DRV 1.2\n" + kDash48);
        expect_steps({send_step(MsgBuilder().header(1, 12, 0)), sleep_step(2),
                      send_step(raid_request(2, 12, 4, 3))});
    }
}

TEST_F(RaidReports, AdapterControllerLimit) {
    // 10 controllers are reported in full.
    MsgBuilder ten;
    ten.d8(0, 10);
    for (int i = 0; i < 10; ++i) {
        // Id i is at byte 1 + 4 * i of the data, so the last of the ten takes bytes 37 to 40.
        ten.d32(1 + 4 * i, static_cast<uint32_t>(100 + i));
    }
    fake::answer(0, ten);
    EXPECT_EQ(run(raid_get_adapter_info, 1), "");
    std::vector<Step> steps{send_step(MsgBuilder().header(1, 9, 0))};
    for (int i = 0; i < 10; ++i) {
        steps.push_back(sleep_step(2));
        steps.push_back(send_step(raid_request(2, 9, 4, 100 + i)));
    }
    expect_steps(steps);

    // 11 print nothing and only log.
    fake::reset();
    // The answer carries a count and no ids. The count alone stops the report before the header is
    // printed and before an item is requested.
    fake::answer(0, MsgBuilder().d8(0, 11));
    EXPECT_EQ(run(raid_get_adapter_info, 2), "count");
    EXPECT_EQ(out, "");
    ASSERT_EQ(fake::events().size(), 2u);
    EXPECT_EQ(fake::events()[1].kind, FakeEvent::kLog);
    EXPECT_EQ(fake::events()[1].level, 130);
    EXPECT_EQ(fake::events()[1].text,
              "[orvix_raid:1024]The controller count(11) grather than buffer size\n");

    // None: the header alone.
    fake::reset();
    // An id of 5 stands behind the zero count; the single send shows that it is not followed up.
    fake::answer(0, MsgBuilder().d8(0, 0).d32(1, 5));
    EXPECT_EQ(run(raid_get_adapter_info, 1), "");
    EXPECT_EQ(out, count_header("             RAID Controller count 0\n"));
    EXPECT_EQ(fake::sends().size(), 1u);
}

// ---------------------------------------------------------------- health

Msg health_response(uint16_t bbu_present, uint8_t flags, uint8_t status, uint8_t health) {
    // Data byte n is record byte n - 4. The counters all differ, so two swapped ones would show,
    // and the 0xEE bytes at 10, 11 and 21 belong to no field that is printed.
    return MsgBuilder()
        .dfill(0, 4, 0xEE)
        .d16(4, 1)
        .d16(6, 2)
        .d16(8, 3)
        .d16(10, 0xEEEE)
        .d16(12, 4)
        .d16(14, 5)
        .d16(16, 65535)
        .d16(18, bbu_present)
        .d8(20, flags)
        .d8(21, 0xEE)
        .d16(22, 7)
        .d8(24, status)
        .d8(25, health)
        .d16(26, 8)
        .d16(28, 9)
        .d16(30, 10);
}

// The BBU part is passed in because it depends on the answer; the rest is fixed by the values in
// health_response. The text closes with an empty line, and for vendor 2 the status lines are added
// behind it.
std::string health_text(const std::string &bbu) {
    return kDash54 + "             RAID Controller's Health\n" + kDash54 +
           "LD Health\n"
           "\tLD Optimal Count               : 1\n"
           "\tLD Critical Count              : 2\n"
           "\tLD Offline Count               : 3\n"
           "\nPD Health\n"
           "\tPD Optimal Count               : 4\n"
           "\tPD Predictive Failure Count    : 5\n"
           "\tPD Failed Count                : 65535\n" +
           bbu +
           "\nNVRAM Health\n"
           "\tNumber of Uncorrectable Errors : 7\n\n";
}

const std::string kMicrosemiHealthCounts =
    "\tLD Warning Count               : 8\n"
    "\tPD Warning Count               : 9\n"
    "\tPD Critical Count              : 10\n";

TEST_F(RaidReports, CtrlHealth) {
    struct Case {
        int32_t vendor;
        // A 16-bit value where non-zero means present. 256 has a low byte of 0, so a check of one
        // byte would report no BBU for it.
        uint16_t bbu_present;
        // flags holds one bit for each BBU state: bit 0 pack missing, bit 1 voltage low, bit 2
        // temperature high. 5 is binary 101, so the pack is missing, the voltage normal and the
        // temperature high. In the first row 7 sets the three bits, yet none is printed because no
        // BBU is present.
        uint8_t flags, status, health;
        // Vendor 1 gets no status lines although its rows carry status 1. For vendor 2, status 0
        // and health 3 have no name and leave their line out.
        std::string expected;
    } cases[] = {
        {1, 0, 7, 1, 0, health_text("\nBBU not present\n")},
        {1, 1, 5, 1, 0,
         health_text("\nBBU Health\n\tPack Missing\n\tVoltage Normal\n\tTemperature High\n")},
        {1, 256, 2, 1, 0,
         health_text("\nBBU Health\n\tPack Present\n\tVoltage Low\n\tTemperature Normal\n")},
        {2, 0, 0, 1, 0,
         health_text("\nBBU not present\n") + "\tController Status              : Status OK\n" +
             "\tController Status              : Health OK\n" + kMicrosemiHealthCounts},
        {2, 0, 0, 0, 2,
         health_text("\nBBU not present\n") + "\tController Status              : Critical\n" +
             kMicrosemiHealthCounts},
        {2, 0, 0, 5, 3,
         health_text("\nBBU not present\n") +
             "\tController Status              : Incompatible Cache Module\n" +
             kMicrosemiHealthCounts},
    };
    for (const Case &c : cases) {
        // The plus turns the byte into an int, which prints as a number and not as a character.
        SCOPED_TRACE(testing::Message() << c.vendor << " " << c.bbu_present << " " << +c.flags);
        fake::reset();
        fake::answer(0, health_response(c.bbu_present, c.flags, c.status, c.health));
        EXPECT_EQ(run([](ToolState &st) { return raid_get_ctrl_health(st, -2); }, c.vendor), "");
        EXPECT_EQ(out, c.expected);
        expect_steps({send_step(raid_request(46, c.vendor == 1 ? 9 : 12, 4, -2))});
    }
}

TEST_F(RaidReports, HealthStatusAndHealthTables) {
    // A null entry marks a value that prints no line: status 0 and 6, health 3.
    const char *status[] = {nullptr,        "Status OK",     "Status Failed",
                            "Bad ZMR Mode", "Cache Problem", "Incompatible Cache Module",
                            nullptr};
    const char *health[] = {"Health OK", "Warning", "Critical", nullptr};
    for (uint8_t st = 0; st < 7; ++st) {
        for (uint8_t h = 0; h < 4; ++h) {
            RaidCtrlHealth rec{};
            rec.ctrl_status = st;
            rec.ctrl_health = h;
            std::string text = record_text(kCtrlHealth, rec, Vendor{2});
            std::string want;
            if (status[st]) {
                want += std::string("\tController Status              : ") + status[st] + "\n";
            }
            if (health[h]) {
                want += std::string("\tController Status              : ") + health[h] + "\n";
            }
            // Both lines carry the same label, so their order and number matter. Ending the
            // expected text with the next label makes an extra line in between fail.
            want += "\tLD Warning Count";
            // Finds the NVRAM heading and then the empty line that closes that section; + 2 steps
            // over its two newlines to the start of the status lines.
            const size_t at = text.find("\n\n", text.find("NVRAM")) + 2;
            EXPECT_EQ(text.substr(at, want.size()), want) << +st << " " << +h;
        }
    }
}

// ---------------------------------------------------------------- PDs

// RaidPdInfo from data 6.
Msg pd_response() {
    // The record starts at data byte 6, two later than in the controller answer. The size of 2^31
    // shifted right by 11 gives the 1048576 MB of kPdCommon, and the array number 0xFFFF prints as
    // Does not exist.
    const size_t r = 6;
    return MsgBuilder()
        .dfill(0, 6, 0xEE)
        .d8(r + 0, 1)
        .d8(r + 1, 6)
        .dtext(r + 2, "ACME")
        .dtext(r + 10, "PRODUCT-ID-16CHR")  // all 16 bytes, unread bytes follow
        .dfill(r + 26, 26, 'x')
        .dtext(r + 52, "S3RIAL")
        .dfill(r + 72, 28, 'x')
        .dtext(r + 100, "ABCD")  // all 4 bytes, the slot follows
        .d8(r + 104, 3)
        .d8(r + 105, 1)
        .d8(r + 106, 2)
        .d8(r + 107, 3)
        .d8(r + 108, 1)
        .d8(r + 109, 3)
        .d64(r + 110, 1ull << 31)
        .d32(r + 118, 512)
        .d8(r + 122, 4)
        .d8(r + 123, 255)
        .d8(r + 124, 35)
        .d8(r + 125, 0)
        .dfill(r + 126, 8, 'x')
        .d32(r + 134, 7200)
        .d8(r + 138, 2)
        .dtext(r + 139, "MDL")
        .dtext(r + 189, "FW1")
        .dtext(r + 199, "UID")
        .d16(r + 233, 0xFFFF)
        .dfill(r + 235, 49, 'x');
}

// Codes from pd_response appear by name: type 1 is SSD, state 6 ONLINE and interface 3 SATA. The
// two speeds use the same codes, 3 for 6.0Gb/s and 4 for 12Gb/S. Product ID and revision fill
// their fields, so a read past the width would add letters or the slot byte to these lines.
const std::string kPdCommon =
    "\tProduct ID                : PRODUCT-ID-16CHR\n"
    "\tVendor ID                 : ACME\n"
    "\tSerial Number             : S3RIAL\n"
    "\tRevision Level            : ABCD\n"
    "\tSlot Number               : 3\n"
    "\tDevice Presence           : 1\n"
    "\tDevice Temperature        : 35 Celcius\n"
    "\tDevice Speed              : 6.0Gb/s\n"
    "\tLink Speed                : 12Gb/S\n"
    "\tInterface Type            : SATA\n"
    "\tSize                      : 1048576 MB\n"
    "\tBlock Size                : 512\n"
    "\tPower State               : Power State Transition\n"
    "\tType                      : SSD\n"
    "\tState                     : ONLINE\n"
    "\tCache                     : 1\n"
    "\tSmart                     : 0\n"
    "\tLED Status                : 2\n";

// Follows the common lines for vendor 2; vendors 1 and 3 do not get it.
const std::string kPdMicrosemi =
    "\tRotation Speed            : 7200 RPM\n"
    "\tUsage Info                : Auto-Replace Spare\n"
    "\tModel                     : MDL\n"
    "\tFirmware Version          : FW1\n"
    "\tUnique ID                 : UID\n"
    "\tArray Number              : Does not exist\n";

std::string pd_heading(int id) {
    return "\n Physical Device ( ID : " + std::to_string(id) + " )\n" + kDash40;
}

TEST_F(RaidReports, PhyDrvInfoPerVendor) {
    for (int32_t vendor : {1, 2}) {
        SCOPED_TRACE(vendor);
        const uint8_t target = vendor == 1 ? 9 : 12;
        fake::reset();
        // 0xFFFF is printed as -1 in the heading, because ids are shown as signed 16-bit numbers,
        // while the request carries the bits as they came.
        fake::answer(0, id_list_response({0xFFFF, 5}));
        fake::answer(0, pd_response());
        fake::answer(-1);  // fails: the previous record is printed again
        EXPECT_EQ(run([](ToolState &st) { return raid_get_phy_drv_info(st, 7); }, vendor), "items");
        const std::string body = kPdCommon + (vendor == 2 ? kPdMicrosemi : "") + kDash48;
        EXPECT_EQ(out, count_header("      RAID Controller's Physical Device count 2\n") +
                           pd_heading(-1) + body + pd_heading(5) + body);
        expect_steps({send_step(raid_request(3, target, 4, 7)), sleep_step(2),
                      send_step(item_request(4, target, 7, 0xFFFF)), sleep_step(2),
                      send_step(item_request(4, target, 7, 5))});
    }
}

struct PdLineCase {
    const char *name;
    // Changes fields of a zeroed record; what it leaves at 0 prints by the name or number of 0.
    std::function<void(RaidPdInfo &)> set;
    int32_t vendor;
    std::string present;  // a line the text holds ("" for none)
    std::string absent;   // a text it must not hold ("" for none)
};

TEST_F(RaidReports, PdFieldLines) {
    // Sizes are shifted right by 11 and then shown as a signed 32-bit number. 2047 gives 0 MB;
    // 0xFFFFFFFF << 11 comes back as 0xFFFFFFFF and prints as -1; 2^43 + (5 << 11) gives 2^32 + 5,
    // of which 5 is left. The block size is 0 in these rows and has no part in it.
    const std::vector<PdLineCase> cases = {
        {"state 12 numeric", [](RaidPdInfo &p) { p.state = 12; }, 1,
         "\tState                     : 12\n", ""},
        {"state 11", [](RaidPdInfo &p) { p.state = 11; }, 1,
         "\tState                     : SHIELD CONFIGURED\n", ""},
        {"type 3 numeric", [](RaidPdInfo &p) { p.type = 3; }, 1,
         "\tType                      : 3\n", ""},
        {"type 2", [](RaidPdInfo &p) { p.type = 2; }, 1,
         "\tType                      : SSF Memory\n", ""},
        {"device speed 0", [](RaidPdInfo &p) { p.device_speed = 0; }, 1,
         "\tDevice Speed              : N/A\n", ""},
        {"device speed 255", [](RaidPdInfo &p) { p.device_speed = 255; }, 1,
         "\tDevice Speed              : 255\n", ""},
        {"link speed 1", [](RaidPdInfo &p) { p.link_speed = 1; }, 1,
         "\tLink Speed                : 1.5Gb/s\n", ""},
        {"link speed 5", [](RaidPdInfo &p) { p.link_speed = 5; }, 1,
         "\tLink Speed                : 5\n", ""},
        {"interface 5", [](RaidPdInfo &p) { p.interface_type = 5; }, 1,
         "\tInterface Type            : NVMe\n", ""},
        {"interface 6", [](RaidPdInfo &p) { p.interface_type = 6; }, 1,
         "\tInterface Type            : 6\n", ""},
        {"power 1", [](RaidPdInfo &p) { p.power_state = 1; }, 1,
         "\tPower State               : Spun Down\n", ""},
        {"power 2", [](RaidPdInfo &p) { p.power_state = 2; }, 1,
         "\tPower State               : 2\n", ""},
        {"size below one MB", [](RaidPdInfo &p) { p.size = 2047; }, 1,
         "\tSize                      : 0 MB\n", ""},
        {"size as signed 32 bits", [](RaidPdInfo &p) { p.size = 0xFFFFFFFFull << 11; }, 1,
         "\tSize                      : -1 MB\n", ""},
        {"size above 32 bits of MB", [](RaidPdInfo &p) { p.size = (1ull << 43) + (5ull << 11); }, 1,
         "\tSize                      : 5 MB\n", ""},
        {"block size as %d", [](RaidPdInfo &p) { p.block_size = 0xFFFFFFFF; }, 1,
         "\tBlock Size                : -1\n", ""},
        {"usage 9 prints no usage line", [](RaidPdInfo &p) { p.usage = 9; }, 2,
         "\tRotation Speed            : 0 RPM\n\tModel ", "Usage"},
        {"usage 8", [](RaidPdInfo &p) { p.usage = 8; }, 2,
         "\tUsage Info                : Transient Unassigned\n", ""},
        {"array number 0", [](RaidPdInfo &p) { p.array_number = 0; }, 2,
         "\tArray Number              : 0\n", ""},
        {"vendor 1 has no Microsemi lines",
         [](RaidPdInfo &p) {
             p.rotation_speed = 1;
             p.usage = 1;
         },
         1, "", "Rotation"},
        {"vendor 3 has no Microsemi lines", [](RaidPdInfo &) {}, 3, "", "Array Number"},
    };
    for (const PdLineCase &c : cases) {
        SCOPED_TRACE(c.name);
        RaidPdInfo pd{};
        c.set(pd);
        const std::string text = record_text(kPdInfo, pd, Vendor{c.vendor});
        // An empty string is found in any text at position 0, so an unused present would prove
        // nothing and an unused absent would fail; both are skipped.
        if (!c.present.empty()) {
            EXPECT_NE(text.find(c.present), std::string::npos) << text;
        }
        if (!c.absent.empty()) {
            EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
        }
    }
}

TEST_F(RaidReports, TextFieldsStopAtZeroOrWidth) {
    // Every text field of the PD record filled to its width with 'A' + field
    // number, and the rest of the record with non-zero bytes.
    std::vector<uint8_t> rec(kPdInfo.size, 'x');
    // Offsets and widths within the record. Vendor ID ends at byte 9 and Product ID starts at 10,
    // so a field that ignored its width would run on into the next letter.
    struct Field {
        size_t off, width;
        const char *label;
    } fields[] = {{2, 8, "Vendor ID"},        {10, 16, "Product ID"}, {52, 20, "Serial Number"},
                  {100, 4, "Revision Level"}, {139, 50, "Model"},     {189, 10, "Firmware Version"},
                  {199, 34, "Unique ID"}};
    for (size_t f = 0; f < std::size(fields); ++f) {
        std::fill_n(rec.begin() + static_cast<long>(fields[f].off), fields[f].width,
                    static_cast<uint8_t>('A' + f));
    }
    RaidPdInfo pd{};
    ASSERT_TRUE(decode(kPdInfo, rec, &pd));
    std::string text = record_text(kPdInfo, pd, Vendor{2});
    for (size_t f = 0; f < std::size(fields); ++f) {
        const std::string value(fields[f].width, static_cast<char>('A' + f));
        std::string label = std::string("\t") + fields[f].label;
        // Pads the label to the column of the colon: a tab and 26 characters, 27 in all.
        label.resize(27, ' ');
        EXPECT_NE(text.find(label + ": " + value + "\n"), std::string::npos) << fields[f].label;
    }
    // A first byte of 0 gives an empty value.
    rec[2] = 0;
    ASSERT_TRUE(decode(kPdInfo, rec, &pd));
    EXPECT_NE(record_text(kPdInfo, pd, Vendor{1}).find("\tVendor ID                 : \n"),
              std::string::npos);
}

// ---------------------------------------------------------------- LDs

// RaidLdInfo from data 6.
Msg ld_response() {
    // The default write policy is stored before the current one, at 71 and 72. Elements take 3
    // bytes, a 16-bit id and a type, so they start at 169, 172 and 175. The size 4194304 shifted
    // right by 11 is 2048 MB.
    const size_t r = 6;
    return MsgBuilder()
        .dfill(0, 6, 0xEE)
        .dtext(r + 0, "LD-0")
        .d8(r + 66, 8)
        .d8(r + 67, 3)
        .d8(r + 68, 7)
        .d8(r + 69, 1)
        .d8(r + 70, 1)
        .d8(r + 71, 1)  // default write
        .d8(r + 72, 0)  // current write
        .d8(r + 73, 0)
        .d8(r + 74, 1)
        .dfill(r + 75, 2, 0xEE)
        .d8(r + 77, 50)
        .d8(r + 78, 9)
        .d64(r + 79, 4194304)
        .dfill(r + 87, 4, 0xEE)
        .d8(r + 91, 2)
        .d16(r + 92, 10)
        .d16(r + 94, 11)
        .d16(r + 96, 12)  // beyond the count
        .d16(r + 156, 3)
        .d8(r + 158, 1)
        .d8(r + 159, 4)
        .dfill(r + 160, 8, 0xEE)
        .d8(r + 168, 2)
        .d16(r + 169, 4)
        .d8(r + 171, 2)
        .d16(r + 172, 260)
        .d8(r + 174, 7)
        .d16(r + 175, 99);  // beyond the count
}

// The write policies are printed in the reverse of their stored order: the current one is 0, Write
// Through, and the default 1, Always Write Back. Element 260 has type 7, which has no name, so its
// type line is left out and the empty line that closes the element stays.
const std::string kLdCommon =
    "\tLogical Device Name        : LD-0\n"
    "\tType                       : RAID 10\n"
    "\tState                      : OPTIMAL\n"
    "\tStripe Size                : 7\n"
    "\tAccess Policy              : Read Only\n"
    "\tRead Policy                : Read Ahead\n"
    "\tCurrent Write Policy               : Write Through\n"
    "\tDefault Write Policy               : Always Write Back\n"
    "\tCache Policy               : Direct IO\n"
    "\tBGI                        : Disabled\n"
    "\tSize                       : 2048 MB\n"
    "\tBad Blocks                 : 9\n"
    "\tprogress                   : 50\n"
    "\tNum of Spare Drive         : 2\n"
    "\t\tSpare Drv ID       : 10\n"
    "\t\tSpare Drv ID       : 11\n"
    "\tNum of Phy Element         : 2\n"
    "\t\tElement ID         : 4\n"
    "\t\tType               : Data/Parity\n"
    "\n"
    "\t\tElement ID         : 260\n"
    "\n";

const std::string kLdMicrosemi =
    "\tArray Number               : 3\n"
    "\tDrive Type                 : Cache Type\n"
    "\tAccelerator Type           : LU Cache\n";

std::string ld_heading(int id) {
    return "\n Logical Device ( ID : " + std::to_string(id) + " )\n" + kDash40;
}

TEST_F(RaidReports, LogDrvInfoPerVendor) {
    for (int32_t vendor : {1, 2}) {
        SCOPED_TRACE(vendor);
        const uint8_t target = vendor == 1 ? 9 : 12;
        fake::reset();
        // The id 0x8000 is the lowest signed 16-bit number: the heading shows -32768 and the
        // request carries 0x8000.
        fake::answer(0, id_list_response({2, 0x8000}));
        fake::answer(0, ld_response());
        fake::answer(3);
        EXPECT_EQ(run([](ToolState &st) { return raid_get_log_drv_info(st, 0); }, vendor), "items");
        const std::string body = kLdCommon + (vendor == 2 ? kLdMicrosemi : "") + kDash48;
        EXPECT_EQ(out, count_header("      RAID Controller's Logical Device count 2\n") +
                           ld_heading(2) + body + ld_heading(-32768) + body);
        expect_steps({send_step(raid_request(5, target, 4, 0)), sleep_step(2),
                      send_step(item_request(6, target, 0, 2)), sleep_step(2),
                      send_step(item_request(6, target, 0, 0x8000))});
    }
}

TEST_F(RaidReports, LdFieldLines) {
    struct Case {
        const char *name;
        std::function<void(RaidLdInfo &)> set;
        int32_t vendor;
        std::string present;
        std::string absent;
    };
    const std::vector<Case> cases = {
        {"RAID type 4 numeric", [](RaidLdInfo &l) { l.raid_type = 4; }, 1,
         "\tType                       : 4\n", ""},
        {"RAID type 10", [](RaidLdInfo &l) { l.raid_type = 10; }, 1,
         "\tType                       : RAID 60\n", ""},
        {"state 4 numeric", [](RaidLdInfo &l) { l.state = 4; }, 1,
         "\tState                      : 4\n", ""},
        {"access 3 numeric", [](RaidLdInfo &l) { l.access_policy = 3; }, 1,
         "\tAccess Policy              : 3\n", ""},
        {"read 2 numeric", [](RaidLdInfo &l) { l.read_policy = 2; }, 1,
         "\tRead Policy                : 2\n", ""},
        {"write policies, current first",
         [](RaidLdInfo &l) {
             // The two policies have tables of their own. 1 is Write Back for the current one, and
             // the default one needs 2 for the same text, as its 1 is Always Write Back.
             l.current_write_policy = 1;
             l.default_write_policy = 2;
         },
         1,
         "\tCurrent Write Policy               : Write Back\n"
         "\tDefault Write Policy               : Write Back\n",
         ""},
        {"write policies numeric",
         [](RaidLdInfo &l) {
             l.current_write_policy = 2;
             l.default_write_policy = 3;
         },
         1,
         "\tCurrent Write Policy               : 2\n"
         "\tDefault Write Policy               : 3\n",
         ""},
        {"cache 2 numeric", [](RaidLdInfo &l) { l.cache_policy = 2; }, 1,
         "\tCache Policy               : 2\n", ""},
        {"BGI 2 numeric", [](RaidLdInfo &l) { l.bgi = 2; }, 1, "\tBGI                        : 2\n",
         ""},
        {"no spares", [](RaidLdInfo &) {}, 1,
         "\tNum of Spare Drive         : 0\n\tNum of Phy Element         : 0\n", "Spare Drv"},
        {"element types 0, 1, 3",
         [](RaidLdInfo &l) {
             l.element_count = 3;
             l.elements[0] = {1, 0};
             l.elements[1] = {2, 1};
             l.elements[2] = {3, 3};
         },
         1,
         "\t\tElement ID         : 1\n\t\tType               : Invalid\n\n"
         "\t\tElement ID         : 2\n\t\tType               : SubArray\n\n"
         "\t\tElement ID         : 3\n\t\tType               : HotSpare\n\n",
         ""},
        {"unlisted drive and accelerator types",
         [](RaidLdInfo &l) {
             // Neither value has a name, and no number takes its place: the closing dash line
             // follows the array number at once.
             l.drive_type = 2;
             l.accelerator_type = 5;
         },
         2, "\tArray Number               : 0\n" + kDash48, "Drive Type"},
        {"array none", [](RaidLdInfo &l) { l.array_number = 0xFFFF; }, 2,
         "\tArray Number               : Does not exist\n\tDrive Type                 : Data "
         "Type\n\tAccelerator Type           : Unknown\n",
         ""},
        {"vendor 1 has no Microsemi lines", [](RaidLdInfo &) {}, 1, "", "Array Number"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RaidLdInfo ld{};
        c.set(ld);
        const std::string text = record_text(kLdInfo, ld, Vendor{c.vendor});
        if (!c.present.empty()) {
            EXPECT_NE(text.find(c.present), std::string::npos) << text;
        }
        if (!c.absent.empty()) {
            EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
        }
    }
}

TEST_F(RaidReports, LdSpareCountRunsOnWithinTheRecord) {
    // 255 spares read the 16-bit words from byte 92 up to byte 601.
    std::vector<uint8_t> rec(kLdInfo.size, 0);
    // The count is not capped at the start of the next field: 255 words of 2 bytes from byte 92
    // run over the array number, the types and the element list.
    rec[91] = 255;
    for (size_t i = 0; i < 255; ++i) {
        rec[92 + 2 * i] = static_cast<uint8_t>(i);
        // Word i becomes 0x1000 | i, so a value names its own slot. i stays below 256, so i >> 8
        // adds nothing, and the 0x10 keeps the high byte from being zero.
        rec[93 + 2 * i] = static_cast<uint8_t>(i >> 8 | 0x10);
    }
    // Byte 168 is the low byte of spare word 38, (168 - 92) / 2, and would be read as 38 elements.
    rec[168] = 0;  // overwritten by the spare words above; keep no elements
    RaidLdInfo ld{};
    ASSERT_TRUE(decode(kLdInfo, rec, &ld));
    EXPECT_EQ(ld.spare_count, 255);
    EXPECT_EQ(ld.spare_ids[32], 0x1000 | 32);    // bytes 156-157, the array number
    EXPECT_EQ(ld.spare_ids[254], 0x1000 | 254);  // bytes 600-601
    // 92 + 2 * 32 is 156: the same two bytes are read as a spare id and as the array number, so
    // the two must agree.
    EXPECT_EQ(ld.array_number, 0x1000 | 32);
}

// ---------------------------------------------------------------- arrays

// RaidArrayInfo from data 6.
Msg array_response() {
    // Each list has room for 128 ids: 30 + 256 is 286, where the PD count stands, and 287 + 256 is
    // 543, where the LD count stands. The spare id 77 and the LD id 88 are behind counts of 0 and
    // 1.
    const size_t r = 6;
    return MsgBuilder()
        .dfill(0, 6, 0xEE)
        .d8(r + 0, 255)
        .d8(r + 1, 2)
        .d64(r + 2, 1000000000000ull)
        .d64(r + 10, 512)
        .d64(r + 18, 5)
        .d8(r + 26, 1)
        .d8(r + 27, 3)
        .d8(r + 28, 2)
        .d8(r + 29, 0)
        .d16(r + 30, 77)  // beyond the count
        .d8(r + 286, 2)
        .d16(r + 287, 4)
        .d16(r + 289, 260)
        .d8(r + 543, 1)
        .d16(r + 544, 0)
        .d16(r + 546, 88);
}

// The free size is printed before the block size, the other way round from the record. Type 255 is
// the named value Any and not an unknown one. The total size is printed as it is stored, with no
// shift to MB as for drives.
const std::string kArrayBody =
    "\tType                      : Any\n"
    "\tSpare Type                : Dedicated\n"
    "\tTotal Size                : 1000000000000\n"
    "\tFree  Size                : 5\n"
    "\tBlock Size                : 512\n"
    "\tMedia                     : SSD\n"
    "\tInterface                 : NVMe\n"
    "\tAcceleration Mode         : Independent\n"
    "\tSpare Drive Count         : 0\n"
    "\tPhysical Device Count     : 2\n"
    "\t\tPD ID       : 4\n"
    "\t\tPD ID       : 260\n"
    "\tLogical Device Count      : 1\n"
    "\t\tLD ID       : 0\n" +
    kDash48;

std::string array_heading(int id) {
    return "\n Array ( ID : " + std::to_string(id) + " )\n" + kDash40;
}

TEST_F(RaidReports, CtrlArray) {
    // Vendor 1 on the command line changes nothing: target 12, no waits.
    fake::answer(0, id_list_response({1, 0xFFFE}));
    fake::answer(0, array_response());
    fake::answer(1);
    EXPECT_EQ(run([](ToolState &st) { return raid_get_ctrl_array(st, 9); }, 1), "items");
    EXPECT_EQ(out, count_header("      RAID Controller's Array count 2\n") + array_heading(1) +
                       kArrayBody + array_heading(-2) + kArrayBody);
    expect_steps({send_step(raid_request(47, 12, 4, 9)), send_step(item_request(48, 12, 9, 1)),
                  send_step(item_request(48, 12, 9, 0xFFFE))});
}

TEST_F(RaidReports, ArrayCountLimit) {
    std::vector<uint16_t> ids;
    for (uint16_t i = 0; i < 32; ++i) {
        ids.push_back(i);
    }
    fake::answer(0, id_list_response(ids));
    // The test itself answers the list request alone. The empty result takes the 32 item sends as
    // successful, so the 33 sends are the list and one for each id.
    EXPECT_EQ(run([](ToolState &st) { return raid_get_ctrl_array(st, 0); }, 0), "");
    EXPECT_EQ(fake::sends().size(), 33u);

    fake::reset();
    ids.push_back(32);
    fake::answer(0, id_list_response(ids));
    EXPECT_EQ(run([](ToolState &st) { return raid_get_ctrl_array(st, 0); }, 0), "count");
    EXPECT_EQ(out, "");
    ASSERT_EQ(fake::events().size(), 2u);
    EXPECT_EQ(fake::events()[1].kind, FakeEvent::kLog);
    EXPECT_EQ(fake::events()[1].level, 130);
    EXPECT_EQ(fake::events()[1].text,
              "[orvix_raid:752]The array count(33) greater than buffer size\n");
}

TEST_F(RaidReports, ArrayFieldLines) {
    RaidArrayInfo a{};
    // These codes have no name in their tables, and an array has no numeric fallback, so five
    // label lines vanish and the numbers remain.
    a.type = 5;
    a.spare_type = 3;
    a.media = 3;
    a.interface_type = 4;
    a.acceleration_mode = 3;
    // The largest 64-bit value must print as 18446744073709551615; a signed format would give -1.
    a.total_size = ~0ull;
    EXPECT_EQ(record_text(kArrayInfo, a),
              "\tTotal Size                : 18446744073709551615\n"
              "\tFree  Size                : 0\n"
              "\tBlock Size                : 0\n"
              "\tSpare Drive Count         : 0\n"
              "\tPhysical Device Count     : 0\n"
              "\tLogical Device Count      : 0\n" +
                  kDash48);

    // The rows check the first lines of the text. 9 is a code without a name: it takes the spare
    // type line away, so such a row expects the type line alone.
    struct Case {
        uint8_t type, spare, media, iface, accel;
        std::string lines;
    } cases[] = {
        {0, 0, 0, 0, 0,
         "\tType                      : Data\n\tSpare Type                : Does not existing\n"},
        {1, 1, 2, 1, 1,
         "\tType                      : LU Cache\n\tSpare Type                : Auto Replace\n"},
        {2, 9, 9, 2, 9, "\tType                      : Split Mirror Primary\n"},
        {3, 9, 9, 9, 9, "\tType                      : Split Mirror Backup\n"},
        {4, 9, 9, 9, 9, "\tType                      : Split Mirror Backup Orphan\n"},
    };
    for (const Case &c : cases) {
        a = {};
        a.type = c.type;
        a.spare_type = c.spare;
        a.media = c.media;
        a.interface_type = c.iface;
        a.acceleration_mode = c.accel;
        EXPECT_EQ(record_text(kArrayInfo, a).substr(0, c.lines.size()), c.lines) << +c.type;
    }
    a = {};
    a.media = 2;
    a.interface_type = 1;
    a.acceleration_mode = 1;
    // The three lines are searched for as one block, so their order is checked as well.
    EXPECT_NE(record_text(kArrayInfo, a)
                  .find("\tMedia                     : HDD\n"
                        "\tInterface                 : SAS\n"
                        "\tAcceleration Mode         : IO Bypass\n"),
              std::string::npos);
}

TEST_F(RaidReports, ArrayCountsPastTheirLists) {
    std::vector<uint8_t> rec(kArrayInfo.size, 0);
    for (size_t i = 30; i < rec.size(); ++i) {
        // A byte holds the low 8 bits of its own offset, so a decoded id tells where it was read.
        // Byte 287 holds 31 and byte 538 holds 26.
        rec[i] = static_cast<uint8_t>(i);
    }
    rec[29] = 255;   // spares run on into the PD count and ids
    rec[286] = 255;  // PDs run on into the LD count and ids, up to byte 796
    rec[543] = 200;  // capped at 128: the LD list ends the record
    RaidArrayInfo a{};
    ASSERT_TRUE(decode(kArrayInfo, rec, &a));
    EXPECT_EQ(a.spare_count, 255);
    // Spare 128 starts at 30 + 2 * 128 = 286: its low byte is the PD count, 255, and its high byte
    // is byte 287.
    EXPECT_EQ(a.spare_ids[128], 255 | ((287 & 0xFF) << 8));  // the PD count byte
    EXPECT_EQ(a.pd_ids[128], 200 | ((544 & 0xFF) << 8));     // the LD count byte
    EXPECT_EQ(a.spare_ids[254], (538 & 0xFF) | ((539 & 0xFF) << 8));
    EXPECT_EQ(a.pd_count, 255);
    EXPECT_EQ(a.pd_ids[254], (795 & 0xFF) | ((796 & 0xFF) << 8));
    // The LD list starts at byte 544 and 128 ids take it to byte 799. With the stored count of 200
    // it would be read past the end of the record, so here the count is cut, while the spare and
    // PD lists of 255 still end inside.
    EXPECT_EQ(a.ld_count, 128);
    EXPECT_EQ(a.ld_ids[127], (798 & 0xFF) | ((799 & 0xFF) << 8));
    const std::string text = record_text(kArrayInfo, a);
    EXPECT_NE(text.find("\tLogical Device Count      : 128\n"), std::string::npos);
    size_t ld_lines = 0;
    // Counts the LD lines, since a renderer that used the stored 200 would print more lines than
    // ids decoded.
    for (size_t at = text.find("\t\tLD ID"); at != std::string::npos;
         at = text.find("\t\tLD ID", at + 1)) {
        ++ld_lines;
    }
    EXPECT_EQ(ld_lines, 128u);
}

// ---------------------------------------------------------------- BBU

TEST_F(RaidReports, BbuInfo) {
    for (int32_t vendor : {1, 2}) {
        SCOPED_TRACE(vendor);
        fake::reset();
        // The status is bytes 5 and 6, low byte first: 0x1234 is 4660. It is stored first and
        // printed last. Bytes 4 and 13 are filled with values that would change a number if a
        // field were read one byte off.
        fake::answer(0, MsgBuilder()
                            .dfill(0, 4, 0xEE)
                            .d8(4, 0xFF)
                            .d8(5, 0x34)
                            .d8(6, 0x12)
                            .d16(7, 25)
                            .d16(9, 65535)
                            .d16(11, 300)
                            .d8(13, 0xEE));
        EXPECT_EQ(run([](ToolState &st) { return raid_get_bbu_info(st, 1); }, vendor), "");
        EXPECT_EQ(out, kDash54 + "             RAID Controller's BBU Information\n" + kDash54 +
                           "BBU Temperature                 : 25\n"
                           "BBU Volatage                    : 65535\n"
                           "BBU Current                     : 300\n"
                           "BBU Status                      : 4660\n");
        expect_steps({send_step(raid_request(7, vendor == 1 ? 9 : 12, 4, 1))});
    }
}

// ---------------------------------------------------------------- failures

TEST_F(RaidReports, FailedListRequestsAndRefusedVendors) {
    struct Case {
        const char *name;
        // The adapter report takes no controller id and is passed directly; the others need a
        // lambda that fixes the id at 0.
        std::function<void(ToolState &)> report;
        std::string failed;
        std::string refused;  // "" where the vendor is not checked
    };
    const std::vector<Case> cases = {
        {"adapter", raid_get_adapter_info, "Error while getting the controller count\n",
         "Please select correct vendor number\n"},
        {"health", [](ToolState &st) { return raid_get_ctrl_health(st, 0); },
         "Error while getting the controller health \n", "Please select correct vendor number\n"},
        {"PDs", [](ToolState &st) { return raid_get_phy_drv_info(st, 0); },
         "Error while getting the controller count\n", "Please select correct vendor number"},
        {"LDs", [](ToolState &st) { return raid_get_log_drv_info(st, 0); },
         "Error while getting the controller count\n", "Please select correct vendor number\n"},
        {"arrays", [](ToolState &st) { return raid_get_ctrl_array(st, 0); },
         "Error while getting the controller array info\n", ""},
        {"BBU", [](ToolState &st) { return raid_get_bbu_info(st, 0); },
         "Error while getting the controller bbu info\n", "Please select correct vendor number\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        fake::answer(5, MsgBuilder().d8(0, 3).d8(4, 3));  // never written: the send failed
        EXPECT_EQ(run(c.report, 2), "send");
        EXPECT_EQ(out, c.failed);
        EXPECT_EQ(fake::sends().size(), 1u);
        // The array report has no vendor check, so the second half is left out for it.
        if (!c.refused.empty()) {
            fake::reset();
            EXPECT_EQ(run(c.report, 0), "vendor");
            EXPECT_EQ(out, c.refused);
            EXPECT_TRUE(fake::events().empty());
        }
    }
}

TEST_F(RaidReports, EmptyListsPrintTheHeaderOnly) {
    struct Case {
        std::function<void(ToolState &)> report;
        std::string header;
    };
    const std::vector<Case> cases = {
        {[](ToolState &st) { return raid_get_phy_drv_info(st, 0); },
         "      RAID Controller's Physical Device count 0\n"},
        {[](ToolState &st) { return raid_get_log_drv_info(st, 0); },
         "      RAID Controller's Logical Device count 0\n"},
        {[](ToolState &st) { return raid_get_ctrl_array(st, 0); },
         "      RAID Controller's Array count 0\n"},
    };
    for (const Case &c : cases) {
        fake::reset();
        // Id 9 stands behind a count of 0 and must not be requested; the single event expected
        // below is the list request, with no wait after it.
        fake::answer(0, MsgBuilder().d8(4, 0).d16(5, 9));
        EXPECT_EQ(run(c.report, 1), "");
        EXPECT_EQ(out, count_header(c.header));
        EXPECT_EQ(fake::events().size(), 1u);
    }
}

// ---------------------------------------------------------------- layouts

// Record bytes that are never zero and differ from their neighbours, so a
// field taken from a wrong offset or with a wrong width shows in its value.
std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> rec(size);
    for (size_t i = 0; i < size; ++i) {
        // Runs from 1 to 251, in steps of 7 modulo 251: bytes 0, 1 and 2 are 4, 11 and 18. 7 and
        // 251 share no factor, so a value comes back only 251 bytes later.
        rec[i] = static_cast<uint8_t>((i * 7 + 3) % 251 + 1);
    }
    return rec;
}

struct NumField {
    const char *name;
    size_t off, width;
    // The caller passes the value as unsigned in its own width. A signed id with the top bit set
    // would be widened with ones and not match.
    uint64_t decoded;
};

struct TextField {
    const char *name;
    size_t off, width;
    std::string decoded;
};

// Each decoded field against the little-endian bytes at its place.
void expect_layout(const std::vector<uint8_t> &rec, const std::vector<NumField> &nums,
                   const std::vector<TextField> &texts = {}) {
    for (const NumField &f : nums) {
        uint64_t want = 0;
        // Goes from the last byte to the first, so the low byte ends up lowest: bytes 4 and 11
        // give 11 * 256 + 4 = 2820. The test and the decrement are one step, because an unsigned i
        // is never below 0.
        for (size_t i = f.width; i-- > 0;) {
            // at() throws if an offset lies past the record, where an index in brackets would read
            // foreign memory.
            want = want << 8 | rec.at(f.off + i);
        }
        EXPECT_EQ(f.decoded, want) << f.name;
    }
    for (const TextField &f : texts) {
        // The pattern has no zero byte: the text fills its field.
        EXPECT_EQ(f.decoded,
                  std::string(rec.begin() + static_cast<std::ptrdiff_t>(f.off),
                              rec.begin() + static_cast<std::ptrdiff_t>(f.off + f.width)))
            << f.name;
    }
}

// What the renderers take for granted of every description: one JSON member
// per key within a record, every enumerated row with a table whose codes are
// told apart, and no two value rows over the same bytes.
TEST(RaidRecordLayout, DescriptionsAreSound) {
    const std::pair<const char *, const Layout *> layouts[] = {
        {"controller list", &kCtrlList}, {"id list", &kIdList}, {"controller", &kControllerInfo},
        {"health", &kCtrlHealth},        {"PD", &kPdInfo},      {"LD", &kLdInfo},
        {"array", &kArrayInfo},          {"BBU", &kBbuInfo},    {"properties", &kCtrlProperties},
    };
    for (const auto &[name, layout] : layouts) {
        SCOPED_TRACE(name);
        std::set<std::string> keys;
        std::vector<bool> taken(layout->size, false);
        for (const Field &f : layout->fields) {
            // A text-only row has no value: it must have no key, and it takes part in none of the
            // checks below.
            if (f.type == Type::kLine) {
                EXPECT_EQ(f.key, nullptr);
                continue;
            }
            ASSERT_NE(f.key, nullptr);
            EXPECT_TRUE(keys.insert(f.key).second) << "two members named " << f.key;
            // A row of this type takes two JSON names, its own and size_mb, so a second such row
            // in a record would clash here.
            if (f.type == Type::kSizeMb) {
                EXPECT_TRUE(keys.insert("size_mb").second);
            }
            if (f.type == Type::kCodes) {
                std::set<int> codes;
                EXPECT_FALSE(f.codes.empty()) << f.key;
                for (const CodeName &c : f.codes) {
                    EXPECT_TRUE(codes.insert(c.code).second) << f.key << " code " << c.code;
                    // A code must fit the field: with a width of 1 the limit is 1 << 8 = 256, and
                    // a row with a larger code could not be matched.
                    EXPECT_LT(c.code, 1 << (8 * f.width)) << f.key;
                }
            }
            const size_t begin = f.offset;
            // An id list claims its count byte and not its ids. The lists may run over the fields
            // behind them, as the LD spares do over the array number, and would fail the overlap
            // check.
            const size_t end = f.type == Type::kIds ? f.offset + 1u : f.offset + f.width;
            for (size_t b = begin; b < end; ++b) {
                EXPECT_FALSE(taken[b]) << f.key << " byte " << b;
                taken[b] = true;
            }
        }
    }
}

TEST(RaidRecordLayout, FieldsAtTheirOffsets) {
    {
        SCOPED_TRACE("controller list");
        auto rec = pattern(kCtrlList.size);
        // The pattern has 4 in byte 0, a count that would leave out the last id. With 10 the whole
        // list is in use, up to id 9 at 1 + 4 * 9 = 37.
        rec[0] = 10;
        RaidIdList l{};
        ASSERT_TRUE(decode(kCtrlList, rec, &l));
        expect_layout(rec, {{"count", 0, 1, l.count},
                            {"id 0", 1, 4, static_cast<uint32_t>(l.ids[0])},
                            {"id 9", 37, 4, static_cast<uint32_t>(l.ids[9])}});
    }
    {
        SCOPED_TRACE("id list");
        const auto rec = pattern(kIdList.size);
        RaidIdList l{};
        ASSERT_TRUE(decode(kIdList, rec, &l));
        expect_layout(rec, {{"count", 0, 1, l.count},
                            {"id 0", 1, 2, static_cast<uint16_t>(l.ids[0])},
                            {"id 1", 3, 2, static_cast<uint16_t>(l.ids[1])}});
    }
    {
        SCOPED_TRACE("controller info");
        const auto rec = pattern(kControllerInfo.size);
        RaidControllerInfo c{};
        ASSERT_TRUE(decode(kControllerInfo, rec, &c));
        // The fields do not cover bytes 332 to 427 and 440 to 442, so the texts and numbers behind
        // these gaps do not start where the field before them ends.
        expect_layout(rec,
                      {{"VenID", 428, 2, c.ven_id},
                       {"DevID", 430, 2, c.dev_id},
                       {"SVenID", 432, 2, c.sven_id},
                       {"SDevID", 434, 2, c.sdev_id},
                       {"TMM", 436, 2, c.tmm_status},
                       {"ROC temperature", 438, 1, c.roc_temperature},
                       {"expander temperature", 439, 1, c.expander_temperature},
                       {"cache size", 465, 2, c.cache_size},
                       {"memory size", 467, 2, c.memory_size},
                       {"mode", 469, 1, c.mode}},
                      {{"name", 0, 80, c.name},
                       {"serial", 80, 48, c.serial_number},
                       {"package", 128, 34, c.package_version},
                       {"BIOS", 162, 34, c.bios_version},
                       {"UEFI", 196, 34, c.uefi_version},
                       {"expander", 230, 34, c.expander_version},
                       {"NVData", 264, 34, c.nvdata_version},
                       {"CPLD", 298, 34, c.cpld_version},
                       {"WWN", 443, 20, c.wwn},
                       {"hardware revision", 463, 2, c.hardware_revision},
                       {"driver", 470, 34, c.driver_version}});
    }
    {
        SCOPED_TRACE("controller health");  // record byte 0 is data byte 4
        const auto rec = pattern(kCtrlHealth.size);
        RaidCtrlHealth h{};
        ASSERT_TRUE(decode(kCtrlHealth, rec, &h));
        // Bytes 6, 7 and 17 belong to no field: the PD counters start at 8 and the NVRAM count at
        // 18, not right behind the field before.
        expect_layout(rec, {{"LD optimal", 0, 2, h.ld_optimal},
                            {"LD critical", 2, 2, h.ld_critical},
                            {"LD offline", 4, 2, h.ld_offline},
                            {"PD optimal", 8, 2, h.pd_optimal},
                            {"PD predictive", 10, 2, h.pd_predictive_failure},
                            {"PD failed", 12, 2, h.pd_failed},
                            {"BBU present", 14, 2, h.bbu_present},
                            {"BBU state", 16, 1, h.bbu_state},
                            {"NVRAM errors", 18, 2, h.nvram_errors},
                            {"status", 20, 1, h.ctrl_status},
                            {"health", 21, 1, h.ctrl_health},
                            {"LD warning", 22, 2, h.ld_warning},
                            {"PD warning", 24, 2, h.pd_warning},
                            {"PD critical", 26, 2, h.pd_critical}});
    }
    {
        SCOPED_TRACE("PD info");
        const auto rec = pattern(kPdInfo.size);
        RaidPdInfo p{};
        ASSERT_TRUE(decode(kPdInfo, rec, &p));
        // The size at 110, the block size at 118 and the rotation speed at 134 are not aligned to
        // their widths, so offsets worked out from a normally padded struct would not fit.
        expect_layout(rec,
                      {{"type", 0, 1, p.type},
                       {"state", 1, 1, p.state},
                       {"slot", 104, 1, p.slot_number},
                       {"presence", 105, 1, p.device_presence},
                       {"LED", 106, 1, p.led_status},
                       {"interface", 107, 1, p.interface_type},
                       {"cache", 108, 1, p.cache},
                       {"device speed", 109, 1, p.device_speed},
                       {"size", 110, 8, p.size},
                       {"block size", 118, 4, p.block_size},
                       {"link speed", 122, 1, p.link_speed},
                       {"power", 123, 1, p.power_state},
                       {"temperature", 124, 1, p.temperature},
                       {"SMART", 125, 1, p.smart},
                       {"rotation", 134, 4, p.rotation_speed},
                       {"usage", 138, 1, p.usage},
                       {"array number", 233, 2, p.array_number}},
                      {{"vendor id", 2, 8, p.vendor_id},
                       {"product id", 10, 16, p.product_id},
                       {"serial", 52, 20, p.serial_number},
                       {"revision", 100, 4, p.revision_level},
                       {"model", 139, 50, p.model},
                       {"firmware", 189, 10, p.firmware_version},
                       {"unique id", 199, 34, p.unique_id}});
    }
    {
        SCOPED_TRACE("LD info");
        const auto rec = pattern(kLdInfo.size);
        auto l = std::make_unique<RaidLdInfo>();
        ASSERT_TRUE(decode(kLdInfo, rec, l.get()));
        // Two elements are compared below, so the count has to cover them; byte 168 of the pattern
        // is 176.
        ASSERT_GE(l->element_count, 2);
        expect_layout(rec,
                      {{"RAID type", 66, 1, l->raid_type},
                       {"state", 67, 1, l->state},
                       {"stripe", 68, 1, l->stripe_size},
                       {"access", 69, 1, l->access_policy},
                       {"read", 70, 1, l->read_policy},
                       {"default write", 71, 1, l->default_write_policy},
                       {"current write", 72, 1, l->current_write_policy},
                       {"cache", 73, 1, l->cache_policy},
                       {"BGI", 74, 1, l->bgi},
                       {"progress", 77, 1, l->progress},
                       {"bad blocks", 78, 1, l->bad_blocks},
                       {"size", 79, 8, l->size},
                       {"spare count", 91, 1, l->spare_count},
                       {"spare 0", 92, 2, l->spare_ids[0]},
                       {"spare 1", 94, 2, l->spare_ids[1]},
                       {"array number", 156, 2, l->array_number},
                       {"drive type", 158, 1, l->drive_type},
                       {"accelerator", 159, 1, l->accelerator_type},
                       {"element count", 168, 1, l->element_count},
                       {"element 0 id", 169, 2, l->elements[0].id},
                       {"element 0 type", 171, 1, l->elements[0].type},
                       {"element 1 id", 172, 2, l->elements[1].id},
                       {"element 1 type", 174, 1, l->elements[1].type}},
                      {{"name", 0, 66, l->name}});
    }
    {
        SCOPED_TRACE("array info");
        const auto rec = pattern(kArrayInfo.size);
        auto a = std::make_unique<RaidArrayInfo>();
        ASSERT_TRUE(decode(kArrayInfo, rec, a.get()));
        // The decoded count would differ from the stored byte if it were capped, and the
        // comparison below would fail. Byte 543 of the pattern is 40, well under 128.
        ASSERT_LT(rec[543], kArrayMaxLds);  // the LD count is not capped here
        expect_layout(rec, {{"type", 0, 1, a->type},
                            {"spare type", 1, 1, a->spare_type},
                            {"total size", 2, 8, a->total_size},
                            {"block size", 10, 8, a->block_size},
                            {"free size", 18, 8, a->free_size},
                            {"media", 26, 1, a->media},
                            {"interface", 27, 1, a->interface_type},
                            {"acceleration", 28, 1, a->acceleration_mode},
                            {"spare count", 29, 1, a->spare_count},
                            {"spare 0", 30, 2, a->spare_ids[0]},
                            {"spare 1", 32, 2, a->spare_ids[1]},
                            {"PD count", 286, 1, a->pd_count},
                            {"PD 0", 287, 2, a->pd_ids[0]},
                            {"PD 1", 289, 2, a->pd_ids[1]},
                            {"LD count", 543, 1, a->ld_count},
                            {"LD 0", 544, 2, a->ld_ids[0]},
                            {"LD 1", 546, 2, a->ld_ids[1]}});
    }
    {
        SCOPED_TRACE("BBU info");  // record byte 0 is data byte 4
        const auto rec = pattern(kBbuInfo.size);
        RaidBbuInfo b{};
        ASSERT_TRUE(decode(kBbuInfo, rec, &b));
        // Byte 0 is no field, which puts the four 16-bit values at odd offsets.
        expect_layout(rec, {{"status", 1, 2, b.status},
                            {"temperature", 3, 2, b.temperature},
                            {"voltage", 5, 2, b.voltage},
                            {"current", 7, 2, b.current}});
    }
}

// ---------------------------------------------------------------- enumerations

// One enumerated byte: the text after the label for each listed value; an
// unlisted value prints the label with the number (numeric_other) or no line.
template <typename Rec>
struct EnumField {
    // The label with its tab and padding up to the value. The leading tab matters: it keeps a
    // search for the Type line from matching Interface Type or Spare Type.
    const char *label;
    void (*set)(Rec &, uint8_t);
    std::vector<std::pair<int, const char *>> names;
    bool numeric_other;
};

// Tries all 256 values of the byte. format renders the whole record, so the line is looked for in
// the full text, and it must appear once or, for a value with neither name nor number, not at all.
template <typename Rec>
void expect_enum(const EnumField<Rec> &f, std::string (*format)(const Rec &)) {
    SCOPED_TRACE(f.label);
    // v is an int: a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int v = 0; v < 256; ++v) {
        // make_unique sets the record to zero, so v is the one value that differs from round to
        // round.
        auto rec = std::make_unique<Rec>();
        f.set(*rec, static_cast<uint8_t>(v));
        const std::string text = format(*rec);
        std::string want;
        for (const auto &[value, name] : f.names) {
            if (value == v) {
                want = std::string(f.label) + name + "\n";
            }
        }
        // A listed name wins; the number is used just when no name was found.
        if (want.empty() && f.numeric_other) {
            want = std::string(f.label) + std::to_string(v) + "\n";
        }
        // Counting the label catches a line that is printed twice, for example once by name and
        // once by number, which find alone would miss.
        size_t labels = 0;
        for (size_t at = text.find(f.label); at != std::string::npos;
             at = text.find(f.label, at + 1)) {
            ++labels;
        }
        if (want.empty()) {
            EXPECT_EQ(labels, 0u) << v << "\n" << text;
        } else {
            EXPECT_EQ(labels, 1u) << v << "\n" << text;
            EXPECT_NE(text.find(want), std::string::npos) << v << "\n" << text;
        }
    }
}

// These helpers fix the vendor at 2 where one is needed, since that text holds the common lines
// and the extra ones, and give the one-argument form that expect_enum calls.
std::string pd_text(const RaidPdInfo &p) { return record_text(kPdInfo, p, Vendor{2}); }
std::string ld_text(const RaidLdInfo &l) { return record_text(kLdInfo, l, Vendor{2}); }
std::string array_text(const RaidArrayInfo &a) { return record_text(kArrayInfo, a); }
std::string controller_text(const RaidControllerInfo &c) {
    return record_text(kControllerInfo, c, Vendor{2});
}

TEST(RaidEnumerations, EveryValueOfEveryField) {
    const char *speeds[] = {"N/A", "1.5Gb/s", "3.0Gb/s", "6.0Gb/s", "12Gb/S"};
    std::vector<std::pair<int, const char *>> speed_names;
    for (int i = 0; i < 5; ++i) {
        speed_names.emplace_back(i, speeds[i]);
    }
    // Usage has no fallback: from 9 on its line is missing, while the fields above it print the
    // number. Power state has a gap from 2 to 254, which prints as numbers too.
    const EnumField<RaidPdInfo> pd_fields[] = {
        {"\tDevice Speed              : ", [](RaidPdInfo &p, uint8_t v) { p.device_speed = v; },
         speed_names, true},
        {"\tLink Speed                : ", [](RaidPdInfo &p, uint8_t v) { p.link_speed = v; },
         speed_names, true},
        {"\tInterface Type            : ",
         [](RaidPdInfo &p, uint8_t v) { p.interface_type = v; },
         {{0, "Unknown"}, {1, "SCSI"}, {2, "SAS"}, {3, "SATA"}, {4, "FC"}, {5, "NVMe"}},
         true},
        {"\tPower State               : ",
         [](RaidPdInfo &p, uint8_t v) { p.power_state = v; },
         {{0, "Spun Up"}, {1, "Spun Down"}, {255, "Power State Transition"}},
         true},
        {"\tType                      : ",
         [](RaidPdInfo &p, uint8_t v) { p.type = v; },
         {{0, "HDD"}, {1, "SSD"}, {2, "SSF Memory"}},
         true},
        {"\tState                     : ",
         [](RaidPdInfo &p, uint8_t v) { p.state = v; },
         {{0, "UNCONFIGURED GOOD"},
          {1, "UNCONFIGURED BAD"},
          {2, "HOT SPARE"},
          {3, "OFFLINE"},
          {4, "FAILED"},
          {5, "REBUILD"},
          {6, "ONLINE"},
          {7, "COPYBACK"},
          {8, "JBOD"},
          {9, "SHIELD UNCONFIGURED"},
          {10, "SHIELD HOT SPARE"},
          {11, "SHIELD CONFIGURED"}},
         true},
        {"\tUsage Info                : ",
         [](RaidPdInfo &p, uint8_t v) { p.usage = v; },
         {{0, "Unassigned, ready for assignment"},
          {1, "Data driver"},
          {2, "Auto-Replace Spare"},
          {3, "Shareable Standby Spare"},
          {4, "Shareable Active Spare"},
          {5, "Transient Data Drive"},
          {6, "LU Cache Data Drive"},
          {7, "HBA Drive"},
          {8, "Transient Unassigned"}},
         false},
    };
    for (const auto &f : pd_fields) {
        expect_enum(f, pd_text);
    }

    // The RAID codes jump from 3 to 8, so 4 to 7 print as plain numbers. The element, drive and
    // accelerator types have no fallback and leave their line out.
    const EnumField<RaidLdInfo> ld_fields[] = {
        {"\tType                       : ",
         [](RaidLdInfo &l, uint8_t v) { l.raid_type = v; },
         {{0, "RAID 0"},
          {1, "RAID 1"},
          {2, "RAID 5"},
          {3, "RAID 6"},
          {8, "RAID 10"},
          {9, "RAID 50"},
          {10, "RAID 60"}},
         true},
        {"\tState                      : ",
         [](RaidLdInfo &l, uint8_t v) { l.state = v; },
         {{0, "OFFLINE"}, {1, "DEGRADED"}, {2, "REBUILD"}, {3, "OPTIMAL"}},
         true},
        {"\tAccess Policy              : ",
         [](RaidLdInfo &l, uint8_t v) { l.access_policy = v; },
         {{0, "Read/Write"}, {1, "Read Only"}, {2, "Blocked"}},
         true},
        {"\tRead Policy                : ",
         [](RaidLdInfo &l, uint8_t v) { l.read_policy = v; },
         {{0, "No Read Ahead"}, {1, "Read Ahead"}},
         true},
        {"\tCurrent Write Policy               : ",
         [](RaidLdInfo &l, uint8_t v) { l.current_write_policy = v; },
         {{0, "Write Through"}, {1, "Write Back"}},
         true},
        {"\tDefault Write Policy               : ",
         [](RaidLdInfo &l, uint8_t v) { l.default_write_policy = v; },
         {{0, "Write Through"}, {1, "Always Write Back"}, {2, "Write Back"}},
         true},
        {"\tCache Policy               : ",
         [](RaidLdInfo &l, uint8_t v) { l.cache_policy = v; },
         {{0, "Direct IO"}, {1, "Cached IO"}},
         true},
        {"\tBGI                        : ",
         [](RaidLdInfo &l, uint8_t v) { l.bgi = v; },
         {{0, "Enabled"}, {1, "Disabled"}},
         true},
        {"\t\tType               : ",
         [](RaidLdInfo &l, uint8_t v) {
             // The type line belongs to an element, so without a count of 1 it would be missing
             // for each value.
             l.element_count = 1;
             l.elements[0].type = v;
         },
         {{0, "Invalid"}, {1, "SubArray"}, {2, "Data/Parity"}, {3, "HotSpare"}},
         false},
        {"\tDrive Type                 : ",
         [](RaidLdInfo &l, uint8_t v) { l.drive_type = v; },
         {{0, "Data Type"}, {1, "Cache Type"}},
         false},
        {"\tAccelerator Type           : ",
         [](RaidLdInfo &l, uint8_t v) { l.accelerator_type = v; },
         {{0, "Unknown"}, {1, "None"}, {2, "Controller Cache"}, {3, "IO Bypass"}, {4, "LU Cache"}},
         false},
    };
    for (const auto &f : ld_fields) {
        expect_enum(f, ld_text);
    }

    // No array field falls back to a number: an unlisted code drops the line. That leaves 5 to 254
    // of the type without one, while 255 is named again.
    const EnumField<RaidArrayInfo> array_fields[] = {
        {"\tType                      : ",
         [](RaidArrayInfo &a, uint8_t v) { a.type = v; },
         {{0, "Data"},
          {1, "LU Cache"},
          {2, "Split Mirror Primary"},
          {3, "Split Mirror Backup"},
          {4, "Split Mirror Backup Orphan"},
          {255, "Any"}},
         false},
        {"\tSpare Type                : ",
         [](RaidArrayInfo &a, uint8_t v) { a.spare_type = v; },
         {{0, "Does not existing"}, {1, "Auto Replace"}, {2, "Dedicated"}},
         false},
        {"\tMedia                     : ",
         [](RaidArrayInfo &a, uint8_t v) { a.media = v; },
         {{0, "Unknown"}, {1, "SSD"}, {2, "HDD"}},
         false},
        {"\tInterface                 : ",
         [](RaidArrayInfo &a, uint8_t v) { a.interface_type = v; },
         {{0, "Unknown"}, {1, "SAS"}, {2, "SATA"}, {3, "NVMe"}},
         false},
        {"\tAcceleration Mode         : ",
         [](RaidArrayInfo &a, uint8_t v) { a.acceleration_mode = v; },
         {{0, "Unknown"}, {1, "IO Bypass"}, {2, "Independent"}},
         false},
    };
    for (const auto &f : array_fields) {
        expect_enum(f, array_text);
    }

    // Written as a full type because the template argument cannot be deduced from braces alone.
    // The mode line needs vendor 2, for which controller_text renders.
    expect_enum(
        EnumField<RaidControllerInfo>{"\tMode                      : ",
                                      [](RaidControllerInfo &c, uint8_t v) { c.mode = v; },
                                      {{0, "Unknown"}, {1, "RAID"}, {2, "HBA"}, {3, "Mixed"}},
                                      false},
        controller_text);
}

TEST(RaidEnumerations, ControllerTemperaturesAndTmm) {
    struct Case {
        // 255 is shown as N/A, while 254 and 0 print as temperatures.
        uint8_t roc, expander;
        // For TMM it is 0 that prints as N/A; 1 and 65535 are shown with the unit MB.
        uint16_t tmm;
        std::string lines;
    } cases[] = {
        {255, 255, 0,
         "\tROC Temperature           : N/A\n"
         "\tExpander Temperature      : N/A\n"
         "\tTMM Status                   : N/A\n"},
        {0, 254, 1,
         "\tROC Temperature           : 0\n"
         "\tExpander Temperature      : 254\n"
         "\tTMM Status                   : 1 MB\n"},
        {254, 0, 65535,
         "\tROC Temperature           : 254\n"
         "\tExpander Temperature      : 0\n"
         "\tTMM Status                   : 65535 MB\n"},
    };
    for (const Case &c : cases) {
        RaidControllerInfo info{};
        info.roc_temperature = c.roc;
        info.expander_temperature = c.expander;
        info.tmm_status = c.tmm;
        // The lines belong to the common part, so both vendors must print the same.
        for (int32_t vendor : {1, 2}) {
            const std::string text = record_text(kControllerInfo, info, Vendor{vendor});
            // The search starts with the heading, so the three lines must follow it directly and
            // in this order.
            EXPECT_NE(text.find("\tTemperature \n" + c.lines), std::string::npos)
                << +c.roc << " " << vendor << "\n"
                << text;
        }
    }
}

}  // namespace
