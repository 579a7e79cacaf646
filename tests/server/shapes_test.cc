// The callbook services' shapes written from record lines, and answered by
// the route table on the sample database: every XML answer parsed with an
// XML parser, its root, namespace, element names and error texts checked;
// sessions with a clock of the test's own; forms posted.
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/kavd_process.h"
#include <pugixml.hpp>

#include "answers.h"
#include "callook_xml.h"
#include "hamdb.h"
#include "hamqth.h"
#include "sessions.h"

namespace {

// A record with every field, an expiry date among them, and text that XML
// must escape or cannot hold as it is (a byte of an old disc's character
// set).
const char* full_line =
    "W1XYZ,O'BRIEN & <SONS>,JR,ANN \"AL\",Q,62123,21074,31074,12 MAIN ST,NEWINGTON,CT,06111,E,"
    "N1OLD,G\n";
const char* old_disc_line = "KH6AB,M\xD6LLER,,J\xDCRGEN,,,,,1 BEACH RD,HILO,HI,96720,T,,\n";

today_cache fixed_day()
{
    std::tm noon{};
    noon.tm_year = 2026 - 1900;
    noon.tm_mon = 11;
    noon.tm_mday = 25;
    noon.tm_hour = 12;
    return day_of(std::mktime(&noon));
}

// The parsed document of an XML answer; the test fails when it does not parse.
struct parsed {
    pugi::xml_document document;
    bool ok = false;
};
std::unique_ptr<parsed> parse(const answer& reply)
{
    auto p = std::make_unique<parsed>();
    EXPECT_EQ(reply.content_type, "text/xml; charset=utf-8");
    EXPECT_EQ(reply.body.rfind("<?xml version=\"1.0\"?>", 0), 0u) << reply.body;
    pugi::xml_parse_result result = p->document.load_buffer(reply.body.data(), reply.body.size(),
                                                            pugi::parse_default | pugi::parse_declaration,
                                                            pugi::encoding_utf8);
    EXPECT_TRUE(result) << result.description() << "\n" << reply.body;
    p->ok = static_cast<bool>(result);
    return p;
}

// The element names and texts of node's children, as name=text lines.
std::string children_of(pugi::xml_node node)
{
    std::string out;
    for (pugi::xml_node child : node.children())
        out += std::string(child.name()) + "=" + child.child_value() + "\n";
    return out;
}

pugi::xml_node hamqth_root(const parsed& p)
{
    pugi::xml_node root = p.document.document_element();
    EXPECT_STREQ(root.name(), "HamQTH");
    EXPECT_STREQ(root.attribute("version").value(), "2.7");
    EXPECT_STREQ(root.attribute("xmlns").value(), "https://www.hamqth.com");
    return root;
}

// Answers are written straight into their bodies, not built as a tree of
// values: each text as the JSON library's dump writes it, a text that is not
// UTF-8 as the Latin-1 letters its bytes are.
TEST(StreamedJson, TextsAreWrittenAsTheLibraryDumpsThem)
{
    const std::string texts[] = {
        "", "W1AW", "O'BRIEN & <SONS> \"AL\" a\\b/c", "\b\f\n\r\t", std::string("\x00\x01\x1f\x7f", 4),
        "M\xD6LLER", "M\xC3\x9CLLER", "\xE2\x82", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\xAF",
        "\xF0\x9F\x93\xBB ok",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        std::string written;
        put_json_string(written, text);
        EXPECT_EQ(written + "\n", json_answer(200, json(text)).body);
    }
    // A record of every field, one of 8-bit bytes and a redirect: what is
    // written is the library's own form of what it reads back.
    for (const char* line : {full_line, old_disc_line, "K1OLD,W1NEW\n"}) {
        SCOPED_TRACE(line);
        std::string written;
        write_record(written, line, fixed_day());
        EXPECT_EQ(json_answer(200, json::parse(written)).body, written + "\n");
    }
}

TEST(CallbookShapes, EuropeanSearchHasTheElementsTheRecordHas)
{
    answer reply = hamqth_search(full_line, fixed_day(), {});
    EXPECT_EQ(reply.status, 200);
    auto p = parse(reply);
    EXPECT_EQ(children_of(hamqth_root(*p).child("search")),
              "callsign=W1XYZ\nnick=ANN \"AL\"\nqth=NEWINGTON\ncountry=United States\nadif=291\n"
              "adr_name=ANN \"AL\" Q O'BRIEN & <SONS> JR\nadr_street1=12 MAIN ST\n"
              "adr_city=NEWINGTON\nadr_zip=06111\nadr_country=United States\nadr_adif=291\n"
              "us_state=CT\nlic_year=2021\nbirth_year=1962\ncontinent=NA\n");
    // The escaping is the library's: markup never passes through.
    EXPECT_EQ(reply.body.find("<SONS>"), std::string::npos);

    // Bytes that are not UTF-8 are the Latin-1 letters they are; an entity
    // of its own.
    auto old = parse(hamqth_search(old_disc_line, fixed_day(), {}));
    EXPECT_EQ(children_of(hamqth_root(*old).child("search")),
              "callsign=KH6AB\nnick=J\xC3\x9CRGEN\nqth=HILO\ncountry=Hawaii\nadif=110\n"
              "adr_name=J\xC3\x9CRGEN M\xC3\x96LLER\nadr_street1=1 BEACH RD\n"
              "adr_city=HILO\nadr_zip=96720\nadr_country=Hawaii\nadr_adif=110\nus_state=HI\n"
              "continent=OC\n");
}

TEST(CallbookShapes, FreeCallbookFoundAndMissed)
{
    auto p = parse(hamdb_xml(full_line, fixed_day(), {}));
    pugi::xml_node root = p->document.document_element();
    EXPECT_STREQ(root.name(), "hamdb");
    EXPECT_STREQ(root.attribute("version").value(), "1.0");
    EXPECT_EQ(children_of(root.child("callsign")),
              "call=W1XYZ\nclass=E\nexpires=03/15/2031\ngrid=\nlat=\nlon=\nstatus=A\n"
              "fname=ANN \"AL\"\nmi=Q\nname=O'BRIEN & <SONS>\nsuffix=JR\naddr1=12 MAIN ST\n"
              "addr2=NEWINGTON\nstate=CT\nzip=06111\ncountry=United States\n");
    EXPECT_EQ(children_of(root.child("messages")), "status=OK\n");

    answer json_reply = hamdb_json(full_line, fixed_day(), {});
    EXPECT_EQ(json_reply.body,
              R"({"hamdb":{"version":"1","callsign":{"call":"W1XYZ","class":"E",)"
              R"("expires":"03/15/2031","grid":"","lat":"","lon":"","status":"A",)"
              R"("fname":"ANN \"AL\"","mi":"Q","name":"O'BRIEN & <SONS>","suffix":"JR",)"
              R"("addr1":"12 MAIN ST","addr2":"NEWINGTON","state":"CT","zip":"06111",)"
              R"("country":"United States"},"messages":{"status":"OK"}}})"
              "\n");

    auto miss = parse(hamdb_xml(nullptr, fixed_day(), {}));
    std::string every;
    for (const char* name : {"call", "class", "expires", "grid", "lat", "lon", "status", "fname",
                             "mi", "name", "suffix", "addr1", "addr2", "state", "zip", "country"})
        every += std::string(name) + "=NOT_FOUND\n";
    EXPECT_EQ(children_of(miss->document.document_element().child("callsign")), every);
    EXPECT_EQ(children_of(miss->document.document_element().child("messages")), "status=NOT_FOUND\n");
    EXPECT_EQ(hamdb_json(nullptr, fixed_day(), {}).body,
              R"({"hamdb":{"version":"1","callsign":{"call":"NOT_FOUND","class":"NOT_FOUND",)"
              R"("expires":"NOT_FOUND","grid":"NOT_FOUND","lat":"NOT_FOUND","lon":"NOT_FOUND",)"
              R"("status":"NOT_FOUND","fname":"NOT_FOUND","mi":"NOT_FOUND","name":"NOT_FOUND",)"
              R"("suffix":"NOT_FOUND","addr1":"NOT_FOUND","addr2":"NOT_FOUND","state":"NOT_FOUND",)"
              R"("zip":"NOT_FOUND","country":"NOT_FOUND"},"messages":{"status":"NOT_FOUND"}}})"
              "\n");
}

TEST(CallbookShapes, PublicShapeInXmlHoldsTheMembersOfItsJson)
{
    auto p = parse(callook_xml(public_record(full_line, fixed_day())));
    pugi::xml_node root = p->document.document_element();
    EXPECT_STREQ(root.name(), "callook");
    EXPECT_EQ(children_of(root).substr(0, 25), "status=VALID\ntype=PERSON\n");
    EXPECT_EQ(children_of(root.child("current")), "callsign=W1XYZ\noperClass=EXTRA\n");
    EXPECT_EQ(children_of(root.child("address")),
              "line1=12 MAIN ST\nline2=NEWINGTON, CT 06111\nattn=\n");
    EXPECT_EQ(children_of(root.child("location")), "latitude=\nlongitude=\ngridsquare=\n");
    EXPECT_EQ(children_of(root.child("otherInfo")),
              "grantDate=03/15/2021\nexpiryDate=03/15/2031\nlastActionDate=\nfrn=\nulsUrl=\n");
    auto invalid = parse(callook_xml(public_invalid()));
    EXPECT_EQ(children_of(invalid->document.document_element()), "status=INVALID\n");
}

std::time_t test_now = 1000000;
std::time_t test_clock() { return test_now; }

// The route table on the sample database, sessions on the test's clock.
class ServiceRoutes : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        database_place where;
        where.country_file = test_country_file;
        where.folder = KAV_SAMPLE_DIR;
        database_fault fault;
        loaded = new std::shared_ptr<served_database>(load_served(where, 1, false, fault));
        ASSERT_TRUE(*loaded) << fault_message(fault);
    }
    static void TearDownTestSuite()
    {
        delete loaded;
        loaded = nullptr;
    }
    void SetUp() override
    {
        end_sessions();
        sessions.clock = test_clock;
        test_now = 1000000;
    }
    void TearDown() override
    {
        end_sessions();
        sessions.clock = nullptr;
    }
    answer ask(const std::string& target, const request_form* form = nullptr)
    {
        request_place place = serving_place(**loaded, 0, line, fixed_day());
        return answer_target(target, place, {}, form);
    }
    // The session id of a login, or the error it answered.
    std::string login(const std::string& target, const request_form* form = nullptr)
    {
        auto p = parse(ask(target, form));
        pugi::xml_node session = hamqth_root(*p).child("session");
        if (session.child("error"))
            return std::string("error: ") + session.child_value("error");
        return session.child_value("session_id");
    }
    std::string search_error(const std::string& target)
    {
        auto p = parse(ask(target));
        return hamqth_root(*p).child("session").child_value("error");
    }
    static std::shared_ptr<served_database>* loaded;
    char line[line_size] = {};
};
std::shared_ptr<served_database>* ServiceRoutes::loaded = nullptr;

TEST_F(ServiceRoutes, EuropeanLoginGivesASessionThatLastsAnHour)
{
    std::string id = login("/xml.php?u=me&p=secret");
    ASSERT_EQ(id.size(), 40u) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(login("/xml.php?u=me&p=secret"), id);   // each login a new one

    for (const char* wrong : {"/xml.php", "/xml.php?u=me", "/xml.php?p=x", "/xml.php?u=&p=x",
                              "/xml.php?u=me&p="})
        EXPECT_EQ(login(wrong), "error: Wrong user name or password") << wrong;

    answer found = ask("/xml.php?id=" + id + "&callsign=k5dal&prg=test");
    EXPECT_EQ(found.status, 200);
    auto p = parse(found);
    pugi::xml_node search = hamqth_root(*p).child("search");
    EXPECT_STREQ(search.child_value("callsign"), "K5DAL");
    EXPECT_STREQ(search.child_value("adr_name"), "JOHN Q SMITH JR");
    EXPECT_STREQ(search.child_value("adr_street1"), "1200 ELM ST");
    EXPECT_STREQ(search.child_value("lic_year"), "1985");
    // A session's answers are never kept by a cache, nor answered 304.
    EXPECT_FALSE(found.from_database);

    EXPECT_EQ(search_error("/xml.php?id=" + id + "&callsign=k9zzz&prg=test"), "Callsign not found");
    EXPECT_EQ(search_error("/xml.php?id=" + id + "&callsign=abc&prg=test"), "Callsign not found");
    EXPECT_EQ(search_error("/xml.php?id=" + id + "&prg=test"), "Callsign not found");
    EXPECT_EQ(search_error("/xml.php?id=0123&callsign=k5dal"), "Session does not exist or expired");

    test_now += session_lifetime - 1;
    EXPECT_EQ(search_error("/xml.php?id=" + id + "&callsign=k5dal&prg=test"), "");
    test_now += 1;
    EXPECT_EQ(search_error("/xml.php?id=" + id + "&callsign=k5dal&prg=test"),
              "Session does not exist or expired");
}

TEST_F(ServiceRoutes, EuropeanLoginAndSearchByPost)
{
    request_form form;
    form.content_type = "application/x-www-form-urlencoded; charset=UTF-8";
    form.body = "u=me&p=p%26ss";
    std::string id = login("/xml.php", &form);
    ASSERT_EQ(id.size(), 40u) << id;
    std::string body = "id=" + id + "&callsign=W1AW&prg=test";
    form.body = body;
    auto p = parse(ask("/xml.php", &form));
    EXPECT_STREQ(hamqth_root(*p).child("search").child_value("adr_name"),
                 "AMERICAN RADIO RELAY LEAGUE");

    struct {
        const char* target;
        const char* type;
        const char* body;
        int status;
        const char* error;
    } refused[] = {
        {"/xml.php", "text/plain", "u=me&p=x", 415,
         "a form is sent as application/x-www-form-urlencoded"},
        {"/xml.php?u=me", "application/x-www-form-urlencoded", "u=me&p=x", 400,
         "parameter 'u' is given twice"},
        {"/xml.php", "application/x-www-form-urlencoded", "u=me&p=x&p=y", 400,
         "parameter 'p' is given twice"},
        {"/xml.php", "application/x-www-form-urlencoded", "u=%zz", 400,
         "the form is not well-formed percent-encoded text"},
        {"/xml.php?_=1", "application/x-www-form-urlencoded", "junk=%zz&u=me&p=%zz", 400,
         "the form is not well-formed percent-encoded text"},
    };
    for (auto& r : refused) {
        SCOPED_TRACE(r.body);
        request_form bad;
        bad.content_type = r.type;
        bad.body = r.body;
        answer reply = ask(r.target, &bad);
        EXPECT_EQ(reply.status, r.status);
        auto q = parse(reply);
        EXPECT_STREQ(hamqth_root(*q).child("session").child_value("error"), r.error);
    }

    // Every other path takes GET and HEAD only.
    request_form some;
    some.body = "x=1";
    answer other = ask("/W1AW/json", &some);
    EXPECT_EQ(other.status, 405);
    EXPECT_EQ(other.body, "{\"error\":\"only GET and HEAD are served here\"}\n");
}

// A logger's cache-buster and its own parameters are passed over, as the
// service does; a parameter the service knows is still checked, and refused
// in the service's own words.
TEST_F(ServiceRoutes, EuropeanServicePassesOverParametersItDoesNotKnow)
{
    std::string id = login("/xml.php?u=me&p=secret&_=1700000000&action=login&x=%zz");
    ASSERT_EQ(id.size(), 40u) << id;
    EXPECT_EQ(search_error("/xml.php?_=1&id=" + id + "&callsign=k5dal&prg=test&junk=%C3%28"), "");
    request_form form;
    form.content_type = "application/x-www-form-urlencoded";
    form.body = "u=me&p=x&action=y&_=1";
    EXPECT_EQ(login("/xml.php?_=2", &form).size(), 40u);

    struct {
        std::string target;
        const char* error;
    } refused[] = {
        {"/xml.php?u=me&u=you&p=x&_=1", "parameter 'u' is given twice"},
        {"/xml.php?u=%zz&p=x&_=1", "the query is not well-formed percent-encoded text"},
        {"/xml.php?_=1&u=me&p=%01", "the query is not well-formed percent-encoded text"},
        {"/xml.php?id=" + id + "&callsign=%0A&_=1",
         "the query is not well-formed percent-encoded text"},
    };
    for (auto& r : refused) {
        SCOPED_TRACE(r.target);
        answer reply = ask(r.target);
        EXPECT_EQ(reply.status, 400);
        auto p = parse(reply);
        EXPECT_STREQ(hamqth_root(*p).child("session").child_value("error"), r.error);
    }
}

TEST_F(ServiceRoutes, PasswordsAreNotLogged)
{
    struct {
        const char* target;
        const char* logged;
    } cases[] = {
        {"/xml.php?u=me&p=secret", "/xml.php?u=me&p=*"},
        {"/xml.php?p=secret&u=me", "/xml.php?p=*&u=me"},
        {"/xml.php?u=me&%70=secret", "/xml.php?u=me&%70=*"},
        {"/xml.php?u=me&p", "/xml.php?u=me&p"},
        {"/v1/name?last=p&first=x", "/v1/name?last=p&first=x"},
        {"/v1/health", "/v1/health"},
    };
    for (auto& c : cases)
        EXPECT_EQ(loggable_target(c.target, kavd_routes, kavd_route_count), c.logged);
}

TEST_F(ServiceRoutes, EveryShapeOfOneRecord)
{
    struct {
        const char* target;
        const char* root;
    } shapes[] = {
        {"/K5DAL/xml/mylogger", "hamdb"}, {"/v1/k5dal/xml/mylogger", "hamdb"},
        {"/wa5xyz/xml", "callook"},
    };
    for (auto& s : shapes) {
        SCOPED_TRACE(s.target);
        answer reply = ask(s.target);
        EXPECT_EQ(reply.status, 200);
        auto p = parse(reply);
        EXPECT_STREQ(p->document.document_element().name(), s.root);
    }
    auto hamdb = parse(ask("/K5DAL/xml/mylogger"));
    EXPECT_EQ(children_of(hamdb->document.document_element().child("callsign")),
              "call=K5DAL\nclass=E\nexpires=\ngrid=\nlat=\nlon=\nstatus=A\nfname=JOHN\nmi=Q\n"
              "name=SMITH\nsuffix=JR\naddr1=1200 ELM ST\naddr2=DALLAS\nstate=TX\nzip=75201\n"
              "country=United States\n");
    auto callook = parse(ask("/wa5xyz/xml"));
    EXPECT_STREQ(callook->document.document_element().child_value("name"), "JOHN Q SMITH JR");

    for (const char* target : {"/v1/K5DAL/json/mylogger", "/k5dal/json/x"}) {
        answer reply = ask(target);
        EXPECT_EQ(reply.content_type, "application/json");
        EXPECT_EQ(reply.body.rfind(R"({"hamdb":{"version":"1","callsign":{"call":"K5DAL","class":"E",)", 0), 0u)
            << reply.body;
    }
    for (const char* miss : {"/K9ZZZ/xml/x", "/abc/xml/x", "/v1/1AW/xml/x"}) {
        auto p = parse(ask(miss));
        EXPECT_STREQ(p->document.document_element().child("messages").child_value("status"),
                     "NOT_FOUND")
            << miss;
    }
    auto invalid = parse(ask("/K9ZZZ/xml"));
    EXPECT_EQ(children_of(invalid->document.document_element()), "status=INVALID\n");
}

}  // namespace
