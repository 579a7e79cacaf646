// kavlog run as a user runs it, on a database with zip points and licence
// dates: its output, errors and exit status exactly, the files it leaves.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "host_support.h"
#include "kavlog/country_fixture.h"

namespace {

// Field 7 holds the licence's expiry in the licence date's form.
const std::string records =
    "W1AW,HIRAM,,PERCY,M,,93045,30045,225 MAIN ST,NEWINGTON,CT,06111,E,,\n"
    "K3OLD,OLDER,,BOB,,,10032,20032,1 LAKE RD,ERIE,PA,16501,G,,\n"
    "K2NEW,NEWMAN,,ANN,,,24001,34001,1 STATE ST,ALBANY,NY,12237,T,,\n"
    "VE3XYZ,TREMBLAY,,MARIE,,,,,1 RUE KING,OTTAWA,ON,K1A 0B1,A,,\n"
    "WA5XYZ,W1AW\n";
const std::string gazetteer =
    "GEOID\tALAND\tINTPTLAT\tINTPTLONG\n"
    "06111\t35290424\t41.686717\t-72.730264\n"
    "12237\t1000\t42.652580\t-73.756230\n";

// A log as a digital-mode program exports it: a comment before the
// header, a contact a line with lower-case tags, an empty grid square.
const std::string digital_log =
    "WSJT-X ADIF Export\n<adif_ver:5>3.1.0\n<programid:6>WSJT-X\n<EOH>\n"
    "<call:4>W1AW <gridsquare:0> <mode:3>FT8 <qso_date:8>20240601 <time_on:6>134200 <band:3>20m "
    "<app_wsjtx_id:2>17 <eor>\n"
    "<call:5>K2NEW <gridsquare:4>FN32 <mode:3>FT8 <qso_date:8>20231231 <time_on:6>001500 "
    "<freq:6>14.074 <eor>\n"
    "<call:5>K3OLD <mode:3>FT8 <qso_date:8>20240601 <time_on:6>140000 <band:3>40m <eor>\n"
    "<call:6>WA5XYZ <name:5>Percy <mode:3>FT8 <qso_date:8>20240601 <time_on:6>141500 <band:3>20m <eor>\n"
    "<call:6>DL1ABC <mode:3>FT8 <qso_date:8>20240601 <time_on:6>142000 <band:3>20m <eor>\n"
    "<call:5>W9ZZZ <mode:3>FT8 <qso_date:8>20240601 <time_on:6>143000 <band:3>20m <eor>\n";

const std::string w1aw_fields =
    "<name:14>PERCY M. HIRAM <qth:9>NEWINGTON "
    "<address:74>PERCY M. HIRAM\r\n225 MAIN ST\r\nNEWINGTON, CT 06111\r\nUNITED STATES OF AMERICA "
    "<state:2>CT <country:24>UNITED STATES OF AMERICA <dxcc:3>291 <cqz:1>5 <ituz:1>8 <cont:2>NA ";

const std::string digital_log_filled =
    "WSJT-X ADIF Export\n<adif_ver:5>3.1.0\n<programid:6>WSJT-X\n<EOH>\n"
    "<call:4>W1AW <gridsquare:6>FN31pq <mode:3>FT8 <qso_date:8>20240601 <time_on:6>134200 "
    "<band:3>20m <app_wsjtx_id:2>17 " + w1aw_fields +
    "<lat:11>N041 41.203 <lon:11>W072 43.816 <eor>\n"
    "<call:5>K2NEW <gridsquare:4>FN32 <mode:3>FT8 <qso_date:8>20231231 <time_on:6>001500 "
    "<freq:6>14.074 <name:10>ANN NEWMAN <qth:6>ALBANY "
    "<address:66>ANN NEWMAN\r\n1 STATE ST\r\nALBANY, NY 12237\r\nUNITED STATES OF AMERICA "
    "<state:2>NY <country:24>UNITED STATES OF AMERICA <dxcc:3>291 <cqz:1>5 <ituz:1>8 <cont:2>NA "
    "<lat:11>N042 39.155 <lon:11>W073 45.374 <eor>\n"
    "<call:5>K3OLD <mode:3>FT8 <qso_date:8>20240601 <time_on:6>140000 <band:3>40m "
    "<name:9>BOB OLDER <qth:4>ERIE "
    "<address:62>BOB OLDER\r\n1 LAKE RD\r\nERIE, PA 16501\r\nUNITED STATES OF AMERICA "
    "<state:2>PA <country:24>UNITED STATES OF AMERICA <dxcc:3>291 <cqz:1>5 <ituz:1>8 <cont:2>NA <eor>\n"
    "<call:6>WA5XYZ <name:5>Percy <mode:3>FT8 <qso_date:8>20240601 <time_on:6>141500 <band:3>20m "
    "<qth:9>NEWINGTON "
    "<address:74>PERCY M. HIRAM\r\n225 MAIN ST\r\nNEWINGTON, CT 06111\r\nUNITED STATES OF AMERICA "
    "<state:2>CT <country:24>UNITED STATES OF AMERICA <dxcc:3>291 <cqz:1>5 <ituz:1>8 <cont:2>NA <gridsquare:6>FN31pq "
    "<lat:11>N041 41.203 <lon:11>W072 43.816 <eor>\n"
    "<call:6>DL1ABC <mode:3>FT8 <qso_date:8>20240601 <time_on:6>142000 <band:3>20m "
    "<country:27>FEDERAL REPUBLIC OF GERMANY <dxcc:3>230 <cqz:2>14 <ituz:2>28 <cont:2>EU <eor>\n"
    "<call:5>W9ZZZ <mode:3>FT8 <qso_date:8>20240601 <time_on:6>143000 <band:3>20m "
    "<country:24>UNITED STATES OF AMERICA <dxcc:3>291 <cqz:1>5 <ituz:1>8 <cont:2>NA <eor>\n";

const std::string fill_summary = "kavlog: 6 contacts, 6 filled, 1 with a callsign in no record, 1 DX\n";

class KavlogRun : public testing::Test {
protected:
    void SetUp() override
    {
        std::string gaz = folder.write("gaz.txt", gazetteer);
        build_database(folder, "db", records, {"--zip-points", gaz});
        db = folder.path() + "/db";
        std::filesystem::create_directory(folder.path() + "/countries");
        countries = folder.write("countries/cty.dat", test_country_dat);
        folder.write("countries/cty.csv", test_country_csv);
    }

    // kavlog fill or check with the test's country file named after the log.
    run_result kavlog(std::vector<std::string> args, const std::string& input = "")
    {
        if (args.size() >= 2 && (args[0] == "fill" || args[0] == "check"))
            args.insert(args.begin() + 2, {"--country-file", countries});
        run_options options;
        options.args = args;
        options.input = input;
        return run_program(KAVLOG_BINARY, options);
    }

    temp_folder folder;
    std::string db;
    std::string countries;
};

TEST_F(KavlogRun, FillsADigitalModeLogLeavingEveryOtherByte)
{
    std::string log = folder.write("wsjtx.adi", digital_log);
    run_result r = kavlog({"fill", log, "--db", db});
    EXPECT_EQ(r.out, digital_log_filled);
    EXPECT_EQ(r.err, fill_summary);
    EXPECT_EQ(r.status, 0);

    // The same from standard input, and with the database found through
    // KAVPATH as kav finds it.
    run_options options;
    options.args = {"fill", "-", "--country-file", countries};
    options.input = digital_log;
    options.env = database_folder_env(db);
    r = run_program(KAVLOG_BINARY, options);
    EXPECT_EQ(r.out, digital_log_filled);
    EXPECT_EQ(r.status, 0);

    // Filled once, nothing is left to fill.
    std::string again = folder.write("filled.adi", digital_log_filled);
    r = kavlog({"fill", again, "--db", db});
    EXPECT_EQ(r.out, digital_log_filled);
    EXPECT_EQ(r.err, "kavlog: 6 contacts, 0 filled, 1 with a callsign in no record, 1 DX\n");

    std::string one = folder.write("one.adi", "<call:4>W1AW <eor>\n");
    r = kavlog({"fill", one, "--db", db});
    EXPECT_EQ(r.err, "kavlog: 1 contact, 1 filled, 0 with a callsign in no record, 0 DX\n");
}

TEST_F(KavlogRun, WritesOutBesideTheFileAndRenames)
{
    std::string log = folder.write("log.adi", digital_log);
    std::filesystem::permissions(log, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    run_result r = kavlog({"fill", log, "-o", log, "--db", db});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, fill_summary);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(folder.read("log.adi"), digital_log_filled);
    if (!host_is_windows)
        EXPECT_EQ(std::filesystem::status(log).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    r = kavlog({"fill", log, "-o", folder.path() + "/other.adi", "--db", db, "--overwrite", "name"});
    EXPECT_EQ(r.status, 0);
    std::string other = folder.read("other.adi");
    EXPECT_NE(other.find("<call:6>WA5XYZ <name:14>PERCY M. HIRAM <mode:3>"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              6);   // gaz.txt, db, db.records, countries, log.adi and other.adi: no file left beside them
}

TEST_F(KavlogRun, RefusesAMalformedLogWithNothingWritten)
{
    struct {
        std::string log;
        std::string message;
    } cases[] = {
        {digital_log + "<call:4>W1AW <mode:30>FT8 <eor>\n",
         "byte 645, contact 7: the length of <mode:30> runs past the end of the log"},
        {"<call:4>W1AW<eor>\r\n<call:4>K2AB <eor\r\n", "byte 32, contact 2: the tag <eor... is not closed by '>'"},
        {"<call:4>W1AW<eor>\r\n<call:4>K2AB <eor", "byte 32, contact 2: the tag is never closed"},
        {"<call:4>W1AW<eor>\n<call:4>K2AB\n", "byte 18, contact 2: the log ends inside a contact: no <EOR> after its fields"},
    };
    for (const auto& c : cases) {
        std::string log = folder.write("bad.adi", c.log);
        std::string expected = "kavlog: " + log + ": " + c.message +
                               "; the log is refused and nothing is written\n";
        run_result r = kavlog({"fill", log, "--db", db});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, expected);
        EXPECT_EQ(r.status, 2);

        r = kavlog({"fill", log, "-o", log, "--db", db});
        EXPECT_EQ(r.err, expected);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(folder.read("bad.adi"), c.log);
        EXPECT_FALSE(std::filesystem::exists(log + ".kavlog-tmp"));

        r = kavlog({"check", log, "--db", db});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, expected);
        EXPECT_EQ(r.status, 2);
    }
}

TEST_F(KavlogRun, ChecksALogLikeALinter)
{
    std::string log = folder.write("wsjtx.adi", digital_log);
    run_result r = kavlog({"check", log, "--db", db});
    EXPECT_EQ(r.out,
              "date,time,call,band,problem,detail\n"
              "20231231,001500,K2NEW,20m,not-yet-licensed,the licence was granted on 2024-01-01\n"
              "20240601,140000,K3OLD,40m,expired,the licence expired on 2020-02-01\n"
              "20240601,141500,WA5XYZ,20m,replaced,WA5XYZ has been replaced by W1AW (PERCY HIRAM)\n"
              "20240601,143000,W9ZZZ,20m,no-record,no record for W9ZZZ\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);

    std::string clean = folder.write("clean.adi",
                                     "<call:4>W1AW <qso_date:8>20240601 <eor>\n"
                                     "<call:6>W1AW/P <qso_date:8>20240602 <eor>\n"
                                     "<call:6>DL1ABC <qso_date:8>20240602 <eor>\n");
    r = kavlog({"check", clean, "--db", db});
    EXPECT_EQ(r.out, "date,time,call,band,problem,detail\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // The database holds Canadian records, so a Canadian miss counts; the
    // portable form is looked up by its home callsign.
    std::string canadian = folder.write("canada.adi",
                                        "<call:6>VE3XYZ <qso_date:8>20240601 <eor>\n"
                                        "<call:8>VE3/W1AW <qso_date:8>20240601 <eor>\n"
                                        "<call:6>VE3ZZZ <qso_date:8>20240601 <band:3>20m <eor>\n");
    r = kavlog({"check", canadian, "--db", db});
    EXPECT_EQ(r.out, "date,time,call,band,problem,detail\n20240601,,VE3ZZZ,20m,no-record,no record for VE3ZZZ\n");
    EXPECT_EQ(r.status, 1);
}

// The confirmation service's download: a comment after a value, a field
// whose name holds a slash, and the length-less tag that ends the report.
const std::string confirmations =
    "ARRL Logbook of the World Status Report\nGenerated at 2024-06-03 10:00:00\n\n"
    "<PROGRAMID:4>LoTW\n\n<eoh>\n\n"
    "<APP_LoTW_OWNCALL:5>K1ABC\n<CALL:4>W1AW\n<BAND:3>20M\n<QSO_DATE:8>20240601\n"
    "<APP_LoTW_RXQSL:19>2024-06-02 10:00:00 // QSL record inserted/modified at LoTW\n<eor>\n\n"
    "<APP_LoTW_OWNCALL:5>K1ABC\n<CALL:5>K2NEW\n<9A/F4MYH:8>9A/Youth\n<QSO_DATE:8>20240231\n"
    "<QSL_RCVD:1>Y // QSL received\n<eor>\n\n"
    "<APP_LoTW_EOF>\n";

TEST_F(KavlogRun, TakesAConfirmationServiceDownloadAsItComes)
{
    std::string log = folder.write("lotw.adi", confirmations);
    run_result r = kavlog({"fill", log, "--db", db});
    EXPECT_EQ(r.out,
              "ARRL Logbook of the World Status Report\nGenerated at 2024-06-03 10:00:00\n\n"
              "<PROGRAMID:4>LoTW\n\n<eoh>\n\n"
              "<APP_LoTW_OWNCALL:5>K1ABC\n<CALL:4>W1AW\n<BAND:3>20M\n<QSO_DATE:8>20240601\n"
              "<APP_LoTW_RXQSL:19>2024-06-02 10:00:00 // QSL record inserted/modified at LoTW\n"
              "<NAME:14>PERCY M. HIRAM\n<QTH:9>NEWINGTON\n"
              "<ADDRESS:74>PERCY M. HIRAM\r\n225 MAIN ST\r\nNEWINGTON, CT 06111\r\nUNITED STATES OF AMERICA\n"
              "<STATE:2>CT\n<COUNTRY:24>UNITED STATES OF AMERICA\n<DXCC:3>291\n<CQZ:1>5\n<ITUZ:1>8\n<CONT:2>NA\n<GRIDSQUARE:6>FN31pq\n"
              "<LAT:11>N041 41.203\n<LON:11>W072 43.816\n<eor>\n\n"
              "<APP_LoTW_OWNCALL:5>K1ABC\n<CALL:5>K2NEW\n<9A/F4MYH:8>9A/Youth\n<QSO_DATE:8>20240231\n"
              "<QSL_RCVD:1>Y // QSL received\n"
              "<NAME:10>ANN NEWMAN\n<QTH:6>ALBANY\n"
              "<ADDRESS:66>ANN NEWMAN\r\n1 STATE ST\r\nALBANY, NY 12237\r\nUNITED STATES OF AMERICA\n"
              "<STATE:2>NY\n<COUNTRY:24>UNITED STATES OF AMERICA\n<DXCC:3>291\n<CQZ:1>5\n<ITUZ:1>8\n<CONT:2>NA\n<GRIDSQUARE:6>FN32cp\n"
              "<LAT:11>N042 39.155\n<LON:11>W073 45.374\n<eor>\n\n"
              "<APP_LoTW_EOF>\n");
    EXPECT_EQ(r.err, "kavlog: 2 contacts, 2 filled, 0 with a callsign in no record, 0 DX\n");
    EXPECT_EQ(r.status, 0);

    // 31 February is no date.
    r = kavlog({"check", log, "--db", db});
    EXPECT_EQ(r.out, "date,time,call,band,problem,detail\n"
                     "20240231,,K2NEW,,no-date,QSO_DATE is missing or not a date (YYYYMMDD)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

TEST_F(KavlogRun, TellsWhatIsWrongWithTheCommandLine)
{
    std::string log = folder.write("log.adi", digital_log);
    const std::string hint = "Try 'kavlog --help' for more information.\n";
    struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "no command: fill or check"},
        {{"mend", log}, "unknown command 'mend': fill or check"},
        {{"fill"}, "fill needs the log to read"},
        {{"fill", log, log}, "one log at a time: '" + log + "' is one too many"},
        {{"fill", log, "-o"}, "option '-o' needs a value"},
        {{"fill", log, "--overwrite", "gridsquare"},
         "a grid square logged on the air is never replaced: GRIDSQUARE cannot be overwritten"},
        {{"check", log, "-o", log}, "-o and --overwrite belong to fill"},
        {{"fill", log, "--quiet"}, "unknown option '--quiet'"},
    };
    for (const auto& c : cases) {
        run_result r = kavlog(c.args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "kavlog: " + c.message + "\n" + hint);
        EXPECT_EQ(r.status, 2);
    }

    run_result r = kavlog({"fill", folder.path() + "/missing.adi", "--db", db});
    EXPECT_EQ(r.err, "kavlog: cannot open " + folder.path() + "/missing.adi: No such file or directory\n");
    EXPECT_EQ(r.status, 2);

    r = kavlog({"--version"});
    EXPECT_EQ(r.out, "kavlog " KAV_VERSION "\n");
    EXPECT_EQ(r.status, 0);
    r = kavlog({"--help"});
    EXPECT_EQ(r.out.rfind("Usage: kavlog fill LOG.adi", 0), 0u);
    EXPECT_EQ(r.status, 0);
}

TEST_F(KavlogRun, AnswersOnlyTheStationAskedFor)
{
    // K3OLDX's search key is K3OLD's: its record is not K3OLDX's.
    std::string log = folder.write("log.adi", "<call:6>K3OLDX <qso_date:8>20240601 <eor>\n");
    run_result r = kavlog({"fill", log, "--db", db});
    EXPECT_EQ(r.out, "<call:6>K3OLDX <qso_date:8>20240601 "
                     "<country:24>UNITED STATES OF AMERICA <dxcc:3>291 <cqz:1>5 <ituz:1>8 <cont:2>NA <eor>\n");
    EXPECT_EQ(r.err, "kavlog: 1 contact, 1 filled, 1 with a callsign in no record, 0 DX\n");
    r = kavlog({"check", log, "--db", db});
    EXPECT_EQ(r.out, "date,time,call,band,problem,detail\n20240601,,K3OLDX,,no-record,no record for K3OLDX\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(KavlogRun, NeedsTheCountryFileItIsGiven)
{
    std::string log = folder.write("log.adi", digital_log);
    run_result r = run_program(KAVLOG_BINARY, {.args = {"fill", log, "--db", db, "--country-file",
                                                        folder.path() + "/none/cty.dat"}});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("kavlog: cannot read " + folder.path() + "/none/cty.dat: ", 0), 0u) << r.err;
    EXPECT_EQ(r.status, 2);

    std::string bad = folder.write("countries/bad.dat", "Testland: 05: 08: NA: 37.60: 91.87: 5.0\n    K;\n");
    folder.write("countries/bad.csv", test_country_csv);
    r = run_program(KAVLOG_BINARY, {.args = {"check", log, "--db", db, "--country-file", bad}});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kavlog: " + bad + ":1: an entity's line needs eight fields, each ended by ':'\n");
    EXPECT_EQ(r.status, 2);
}

TEST_F(KavlogRun, EndsWithStatusTwoWithoutADatabase)
{
    std::string log = folder.write("log.adi", digital_log);
    run_options options;
    options.args = {"check", log};
    options.env = database_folder_env(folder.path() + "/nothing");
    run_result r = run_program(KAVLOG_BINARY, options);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("ERROR! Cannot find data file", 0), 0u) << r.err;
    EXPECT_EQ(r.status, 2);

    // A folder that KAVPATH names in kav's way is no help to kavlog, whose
    // advice offers its own --db.
    options.env = {"KAVPATH=kavlog-test-no-such-folder"};
    r = run_program(KAVLOG_BINARY, options);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("; KAVPATH is read from the root of each drive: give the folder whole, as "
                         "KAVPATH=/srv/callbook, or name the folder with --db instead.\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.status, 2);

    // A database that cannot be read is told as kav tells it; nothing is written.
    build_database(folder, "cut", records, {"--bytes-per-key", "16"});
    std::filesystem::resize_file(folder.path() + "/cut/callbkc.dat", 10);
    r = kavlog({"fill", log, "--db", folder.path() + "/cut"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("ERROR! Data file <", 0), 0u) << r.err;
    EXPECT_EQ(r.status, 2);
}

}  // namespace
