// Whole-program stress: random command streams run through kav against a
// copy of the sample database. A stream mixes callsigns, suffixes, the
// command letters with and without arguments, quotes and "!", menu items
// and values, pager and prompt answers, long lines, bytes outside ASCII and
// an end of input anywhere, in the three run modes. Every run must end by
// itself within the time limit with status 0 or 2 (1 would be a fatal error,
// which an intact database cannot cause), write nothing on standard error
// (where a sanitizer's report would stand), leave the database as it was,
// and only ever append to the output files it names.
//
// Usage: kav_stress --kav PATH --data DIR [--streams N] [--jobs J]
//                   [--seed S] [--only I] [--timeout SECONDS] [--keep DIR]
// A failing stream is kept (input, arguments, outputs) under the work
// folder, which is then not removed; --only I reruns stream I of a seed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct options {
    std::string kav;
    std::string data;
    long streams = 1000;
    int jobs = 2;
    unsigned long seed = 1;
    // Any value below zero means all streams 0 to streams - 1. Zero or more runs just that one
    // stream, and then streams is not looked at.
    long only = -1;
    int timeout_seconds = 10;
    // Stays empty when --keep is not given. main then puts a folder under the work folder here,
    // before any run starts.
    std::string keep;
};

// Words taken from the sample database, so that lookups find records.
struct vocabulary {
    // The last five lists are filled by the same lines of the database, so a non-empty last_names
    // means that first_names, cities, states and zips are not empty either. Words are drawn from
    // each list on its own, so a name and a city in one stream need not belong to one record.
    std::vector<std::string> calls, suffixes, last_names, first_names, states, cities, zips;
};

// A file that cannot be opened reads as an empty string. Binary mode keeps carriage returns and
// control bytes, which the comparisons after a run depend on.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is flushed and closed at the end of the statement, so a child started
// afterwards finds the whole content.
void write_file(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Empty fields are kept: "a,,b" gives three fields and an empty line gives one empty field. The
// result therefore has at least one element, and read_vocabulary can use f[0] without a test.
std::vector<std::string> fields_of(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        std::size_t end = line.find(',', at);
        fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            return fields;
        at = end + 1;
    }
}

vocabulary read_vocabulary(const std::string& data)
{
    vocabulary v;
    std::istringstream lines(read_file(data + "/callbkc.dat"));
    std::string line;
    while (std::getline(lines, line)) {
        // getline takes off the line feed only. Without this, the carriage return would stick to
        // the last field and end up in the vocabulary.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> f = fields_of(line);
        // The first field is a callsign padded with blanks at fixed places, and a user types it
        // without them: "W 1AW " becomes "W1AW".
        std::string call;
        for (char c : f[0])
            if (c != ' ')
                call += c;
        v.calls.push_back(call);
        // The suffix starts at index 3 and runs to the last character that is not blank. In "W 1AW
        // " that is index 4, so the length is 4 - 2 = 2 and the suffix is "AW".
        if (f[0].size() >= 6)
            v.suffixes.push_back(f[0].substr(3, f[0].find_last_not_of(' ') - 2));
        // A line of two fields has no name or address. Both of its fields go into the list of
        // callsigns.
        if (f.size() == 2) {
            v.calls.push_back(f[1]);
            continue;
        }
        if (f.size() > 11) {
            v.last_names.push_back(f[1]);
            v.first_names.push_back(f[3]);
            v.cities.push_back(f[9]);
            v.states.push_back(f[10]);
            v.zips.push_back(f[11]);
        }
    }
    // pick would take a remainder by zero on an empty list, so this is settled before a generator
    // exists. The work folder is not made yet, so nothing is left behind.
    if (v.calls.empty() || v.last_names.empty()) {
        std::fprintf(stderr, "kav_stress: no records in %s/callbkc.dat\n", data.c_str());
        std::exit(1);
    }
    return v;
}

// One generated run: the mode's arguments, standard input, and whether a
// start-up file is placed or standard input is closed.
struct stream {
    std::vector<std::string> args;
    std::string input;
    // Becomes kav.ini on drive C when has_startup is set. The flag is separate because run folders
    // are reused and the file of an earlier stream has to be removed when this one has none.
    std::string startup;
    bool has_startup = false;
    bool close_input = false;
    bool kavpath = false;
};

// Output file names a stream may give: relative, in a folder, on drive D,
// in capitals, a folder itself, one in a missing folder, and junk.
const char* const file_names[] = {
    "out.txt", "OUT.TXT", "sub\\list.txt", "sub/list.txt", "d:\\found.txt", "D:\\FOUND.TXT",
    "\\root.txt", "sub", "nodir\\x.txt", "two words.txt", "e:\\nowhere.txt", "out.txt",
};

// Turns one number into one stream. Every choice is drawn from the same random sequence, so
// adding, dropping or reordering a single pick changes the rest of that stream and of others, and
// a stream number noted before such a change no longer gives the same run.
class generator {
public:
    // Only a reference to the vocabulary is kept, so it has to outlive the generator.
    generator(const vocabulary& v, unsigned long seed) : v_(v), random_(seed) {}

    stream make()
    {
        stream s;
        // Of 100 values, 0 to 14 give the one-shot mode, 15 to 39 the mode with "-" as first
        // argument, and the other 60 start the program without arguments.
        int mode = pick(100);
        s.kavpath = pick(4) == 0;
        if (pick(6) == 0) {
            s.has_startup = true;
            int lines = 1 + pick(4);
            for (int i = 0; i < lines; ++i)
                s.startup += command_line(false) + "\n";
        }
        if (mode < 15) {
            // One-shot: the words are the program's arguments.
            int words = 1 + pick(6);
            for (int i = 0; i < words; ++i)
                s.args.push_back(argument_word());
            // The position runs from 0 to the number of words, so the "-" can stand before the
            // first word, between two words or after the last.
            if (pick(10) == 0)
                s.args.insert(s.args.begin() + pick(static_cast<int>(s.args.size()) + 1), "-");
        } else if (mode < 40) {
            s.args.push_back("-");
            if (pick(4) == 0)
                s.args.push_back(argument_word());
        }
        // The input text is still generated and written to its file when standard input is closed,
        // but the child does not open it.
        s.close_input = pick(40) == 0;
        int lines = pick(12) + 1;
        for (int i = 0; i < lines; ++i)
            s.input += command_line(true);
        // The input may end anywhere: mid-line, after a prompting command,
        // or not at all before a Q.
        switch (pick(4)) {
        case 0:
            // The new length is anything from 0 to the full size, so the cut can fall inside a
            // word, right after a newline, or leave no input at all.
            if (!s.input.empty())
                s.input.resize(static_cast<std::size_t>(pick(static_cast<int>(s.input.size()) + 1)));
            break;
        case 1: s.input += prompting_command(); break;
        case 2: s.input += "q\n"; break;
        default: break;
        }
        return s;
    }

private:
    // Gives 0 to n - 1, and n must be above zero. The remainder is taken unsigned, so it cannot be
    // negative; pick(4) == 0 holds about one time in four.
    int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned long>(n)); }
    template <class T>
    const T& any(const std::vector<T>& list) { return list[static_cast<std::size_t>(pick(static_cast<int>(list.size())))]; }

    // One time in three the text stays as it is, one in three it is all lower case, and otherwise
    // each capital is lowered by a coin toss: "W1AW" can come out as "w1aw" or "w1Aw".
    std::string cased(std::string text)
    {
        int how = pick(3);
        for (char& c : text) {
            if (how == 1 && c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (how == 2 && pick(2) && c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return text;
    }

    // Bytes a user or a broken terminal may send; no path characters, so
    // that a junk word taken as a file name stays in the run's folder.
    std::string junk(int length)
    {
        std::string text;
        for (int i = 0; i < length; ++i) {
            // Half of the bytes are capitals, a fifth digits, a fifth lie in 128 to 255, and the
            // last tenth are control characters and punctuation. None is a newline, so junk cannot
            // split a command line in two.
            int kind = pick(10);
            char c;
            if (kind < 5)
                c = static_cast<char>('A' + pick(26));
            else if (kind < 7)
                c = static_cast<char>('0' + pick(10));
            else if (kind < 9)
                c = static_cast<char>(128 + pick(128));
            else
                c = "\t\r\x1a\x01*!\"%;,'"[pick(12)];
            text += c;
        }
        return text;
    }

    // Three of the eight values give a plain callsign from the database, so that many lookups
    // succeed. The digit put before a suffix is random and need not match a record.
    std::string callsign_word()
    {
        switch (pick(8)) {
        case 0: return any(v_.suffixes);
        case 1: return std::string(1, static_cast<char>('0' + pick(10))) + any(v_.suffixes);
        case 2: return junk(2 + pick(12));
        case 3: return any(v_.calls) + "!";
        case 4: return "helpme";
        default: return any(v_.calls);
        }
    }

    // One name in five is cut to its first three letters and a star, as SMITH to "SMI*". substr
    // also takes names shorter than three letters.
    std::string name_word() { return pick(5) == 0 ? any(v_.last_names).substr(0, 3) + "*" : any(v_.last_names); }

    std::string city_word()
    {
        std::string city = any(v_.cities);
        switch (pick(5)) {
        case 0: return "*";
        case 1: return city.substr(0, 3) + "*";
        case 2: return "\"" + city + "\"";
        case 3: return "\"" + city;   // a quote never closed
        // A city of several words goes in quotes here, and one without a blank goes bare.
        default: return city.find(' ') == std::string::npos ? city : "\"" + city + "\"";
        }
    }

    std::string zip_word()
    {
        switch (pick(5)) {
        case 0: return "123";
        case 1: return any(v_.zips).substr(0, 5) + "-6789";
        case 2: return "123*";
        default: return any(v_.zips);
        }
    }

    std::string menu_command()
    {
        static const char* const items[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
                                            "s", "S", "q", "x", "10", "?"};
        // The argument of pick has to equal the length of the list, here and at the other fixed
        // lists below. A larger number would read past the end, and a smaller one would leave the
        // last entries untried.
        std::string item = items[pick(16)];
        std::string text = std::string(pick(2) ? "m" : "M");
        if (pick(5) == 0)
            return text;   // asks for the item
        text += " " + item;
        // One time in three the item goes without its value, so that the program has to ask for
        // it. Item 9 is treated the same way.
        if (item == "2" && pick(3))
            text += " " + std::string(file_names[pick(12)]);
        if (item == "9" && pick(3)) {
            // Besides usable sizes there are a negative number, zero, a word, and one too large
            // for a 32-bit integer.
            static const char* const sizes[] = {"12", "-3", "0", "abc", "1", "2", "99999999999", "22"};
            text += " " + std::string(sizes[pick(8)]);
        }
        return text;
    }

    // Seven of the sixteen values give a callsign lookup and two the menu. An empty result is
    // allowed and just adds nothing to the line.
    std::string command()
    {
        switch (pick(16)) {
        case 0: return std::string(pick(2) ? "n" : "N") + (pick(4) ? " " + name_word() : "") +
                       (pick(2) ? " " + cased(any(v_.first_names).substr(0, 1 + pick(3))) : "");
        case 1: return std::string(pick(2) ? "s" : "C") + (pick(4) ? " " + any(v_.states) : "") +
                       (pick(2) ? " " + city_word() : "");
        case 2: return std::string("z") + (pick(4) ? " " + zip_word() : "");
        case 3:
        case 4: return menu_command();
        case 5: return pick(6) == 0 ? (pick(2) ? "?" : "help") : "";
        // A quit comes up in only 1 of 16 times 8, or 128, commands, since what follows it in the
        // stream would mostly go unread.
        case 6: return pick(8) == 0 ? (pick(2) ? "q" : "X") : "";
        // Single characters other than n, s, c, z, m, q and x, which the other cases send as
        // commands.
        case 7: return std::string(1, "abdefgijklopruvwy1!"[pick(19)]);
        // Each half has 0 to 7 bytes, and junk can itself hold a quote, so the quoting may also
        // break in the middle.
        case 8: return "\"" + junk(pick(8)) + " " + junk(pick(8)) + "\"";
        default: return cased(callsign_word());
        }
    }

    // Builds one line and its newline, then up to three answer lines if asked for. The start-up
    // file gets lines without answers.
    std::string command_line(bool with_answers)
    {
        std::string line;
        int kind = pick(20);
        if (kind == 0) {
            // Longer than the command line buffer.
            while (line.size() < 300 + static_cast<std::size_t>(pick(300)))
                line += cased(callsign_word()) + " ";
        } else if (kind == 1) {
            // More words than the word list holds.
            for (int i = 0; i < 130; ++i)
                line += "w ";
        } else if (kind == 2) {
            line = junk(pick(40));
        } else if (kind == 3) {
            line = std::string(static_cast<std::size_t>(pick(4)), ' ');
        } else {
            int commands = 1 + pick(4);
            for (int i = 0; i < commands; ++i) {
                // Commands are set apart by one or two blanks. As a command can be empty, a line
                // may also end in blanks.
                if (!line.empty())
                    line += std::string(1 + static_cast<std::size_t>(pick(2)), ' ');
                line += command();
            }
        }
        line += "\n";
        if (with_answers) {
            // Answers for whatever prompts the line may raise: the pager,
            // the help display, the menu and the searches.
            int answers = pick(4);
            for (int i = 0; i < answers; ++i)
                line += answer() + "\n";
        }
        return line;
    }

    // Answers are drawn without knowing which prompt is open, so many do not fit it. The empty
    // string from the default is a bare ENTER.
    std::string answer()
    {
        switch (pick(12)) {
        case 0: return "q";
        case 1: return "N";
        case 2: return "c";
        case 3: return "Next";
        case 4: return any(v_.last_names);
        case 5: return any(v_.states);
        case 6: return any(v_.cities);
        case 7: return "   " + any(v_.zips);
        case 8: return file_names[pick(12)];
        // Numbers from -5 to 24, so that negative values and zero come up too.
        case 9: return std::to_string(pick(30) - 5);
        case 10: return junk(pick(100));
        default: return "";
        }
    }

    std::string prompting_command()
    {
        static const char* const commands[] = {"n", "n smith", "s", "s tx", "z", "m", "m 2", "m 9",
                                               "?", "abc", "s tx *", "m\n2"};
        // Without the newline the input ends in the middle of the command. With it, the input ends
        // just where the program would wait for an answer.
        std::string text = commands[pick(12)];
        return text + (pick(2) ? "\n" : "");
    }

    std::string argument_word()
    {
        switch (pick(8)) {
        case 0: return "m";
        case 1: return std::to_string(pick(10));
        case 2: return std::string(300, 'L') + ".txt";   // longer than a file name holds
        // State and city form a single argument with a blank inside, as if quoted in a shell.
        case 3: return any(v_.states) + " " + any(v_.cities);
        case 4: return "n";
        default: return cased(callsign_word());
        }
    }

    const vocabulary& v_;
    std::mt19937_64 random_;
};

// The files of a folder tree with their contents, the database folder left out.
std::map<std::string, std::string> snapshot(const std::string& root)
{
    std::map<std::string, std::string> files;
    // A missing folder gives an empty map instead of an exception. The keys are full paths, so the
    // maps of several folders can be merged without clashes.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            break;
        // Stops the walk from going down into the database folder, whose files check_run compares
        // with their source instead.
        if (it->path().filename() == "callbk" && it->is_directory()) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file())
            files[it->path().string()] = read_file(it->path().string());
    }
    return files;
}

// A slot with its own folder and at most one child at a time. The files in cwd and d stay from one
// run to the next, so later streams meet what earlier ones wrote.
struct worker {
    std::string folder;     // drives c and d, the current folder, outputs
    // Zero marks a free slot, which the loop in main fills with the next stream.
    pid_t child = 0;
    long number = -1;       // the stream being run
    stream current;
    std::map<std::string, std::string> before;
    std::chrono::steady_clock::time_point started;
};

struct totals {
    long runs = 0;
    long failures = 0;
    // Keyed by exit status, or by 128 plus the signal number for a child that a signal ended.
    std::map<int, long> statuses;
    std::map<std::string, long> last_prompts;   // where the input ended
    double longest_ms = 0;
};

// The prompts a run can stop at when its input ends, by the text that ends
// its output.
struct prompt_kind {
    const char* name;
    const char* ending;
};
// The first entry that fits is taken, so the order counts: the main prompt also ends in "] -> "
// and has to stand before the file name entry.
constexpr prompt_kind prompt_kinds[] = {
    {"main", "KAV! [? for help] -> "},
    {"last name", "Input Last Name, or ENTER to cancel: "},
    {"first name", "Input First Name, or ENTER for all first names: "},
    {"state", "Enter two letter state code -> "},
    {"city", "Enter city name, or RETURN for all cities -> "},
    {"zip", "Input ZIP Code: "},
    {"menu item", "Item # to change or ENTER to return -> "},
    {"file name", "] -> "},
    {"page size", "]-> "},
    {"pager", "Press ENTER (or Q to quit, N for non-stop, C for count): "},
    {"help", "Press ENTER to continue, or Q to quit help -> "},
};

std::string last_prompt(const std::string& out)
{
    for (const prompt_kind& kind : prompt_kinds) {
        // The length is tested first, because the start position would wrap round for an output
        // shorter than the prompt.
        std::size_t n = std::strlen(kind.ending);
        if (out.size() >= n && out.compare(out.size() - n, n, kind.ending) == 0)
            return kind.name;
    }
    return "none";
}

// These names are both copied for each worker and compared after each run, so a file missing from
// the list is neither present for the program nor checked.
const char* const database_files[] = {"callbkc.dat", "callbkc.idx", "callbkn.dat", "callbkn.idx",
                                      "callbks.dat", "callbks.idx", "callbkz.dat", "callbkz.idx",
                                      "kavhelp.txt"};

// Runs once for each worker before the first stream. copy_file throws if a database file is
// missing, which ends the program before anything is tested.
void prepare_worker(worker& w, const options& o)
{
    fs::create_directories(w.folder + "/c/callbk");
    fs::create_directories(w.folder + "/d");
    fs::create_directories(w.folder + "/cwd/sub");
    for (const char* name : database_files)
        fs::copy_file(o.data + "/" + name, w.folder + "/c/callbk/" + name,
                      fs::copy_options::overwrite_existing);
    // Both files begin with a line of their own, so that a run which overwrites one instead of
    // appending is noticed from the first stream on.
    write_file(w.folder + "/cwd/out.txt", "an older line\n");
    write_file(w.folder + "/d/found.txt", "found before\n");
}

void start_run(worker& w, const options& o, const stream& s, long number)
{
    w.number = number;
    w.current = s;
    // Files that grew large are started afresh, so that a long run stays cheap.
    std::vector<fs::path> large;
    for (const char* dir : {"/cwd", "/d", "/c"}) {
        std::error_code error;
        for (auto& entry : fs::recursive_directory_iterator(w.folder + dir, error))
            if (entry.is_regular_file() && entry.file_size() > (1 << 20))
                large.push_back(entry.path());
    }
    // Removal waits until the walks are over, because deleting entries during a directory walk
    // leaves it unspecified what the walk still finds.
    for (const fs::path& file : large)
        fs::remove(file);
    std::string startup = w.folder + "/c/kav.ini";
    if (s.has_startup)
        write_file(startup, s.startup);
    else
        fs::remove(startup);
    write_file(w.folder + "/input", s.input);
    // Taken after the removals and after kav.ini is set. A file removed later than this would be
    // reported as one that disappeared.
    w.before = snapshot(w.folder + "/c");
    for (auto& [name, content] : snapshot(w.folder + "/cwd"))
        w.before[name] = content;
    for (auto& [name, content] : snapshot(w.folder + "/d"))
        w.before[name] = content;

    // The child gets this list and not the caller's environment, so a KAV variable set in the
    // shell cannot change a run. The printer file lies outside the three folders that are
    // compared.
    std::vector<std::string> env = {
        "PATH=/usr/bin:/bin",
        "TZ=UTC",
        "KAV_DRIVE_C=" + w.folder + "/c",
        "KAV_DRIVE_D=" + w.folder + "/d",
        "KAVPRN=" + w.folder + "/printer",
    };
    for (char letter = 'E'; letter <= 'Z'; ++letter)
        env.push_back(std::string("KAV_DRIVE_") + letter + "=" + w.folder + "/none");
    if (s.kavpath)
        env.push_back("KAVPATH=\\callbk");
    // The new environment would otherwise drop these, and a sanitizer would run with its default
    // settings.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);

    std::vector<std::string> args = {o.kav};
    args.insert(args.end(), s.args.begin(), s.args.end());
    // These hold pointers into args and env, so neither may change from here to the fork. Building
    // them first leaves only system calls for the child.
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string input = w.folder + "/input";
    std::string out = w.folder + "/stdout";
    std::string err = w.folder + "/stderr";
    std::string cwd = w.folder + "/cwd";
    w.started = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (s.close_input) {
            close(0);
        } else {
            int in = open(input.c_str(), O_RDONLY);
            dup2(in, 0);
            close(in);
        }
        // With standard input closed this open returns 0, the lowest free descriptor. The close of
        // o1 below then closes 0 again, so the program does start without a standard input.
        int o1 = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int o2 = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o1, 1);
        dup2(o2, 2);
        close(o1);
        close(o2);
        // 126 and 127 are outside the accepted statuses, so a failed start counts as a failed
        // stream. _exit is used because exit would also flush the output buffers copied from the
        // parent.
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    w.child = pid;
}

// Quotes for a POSIX shell. A single quote cannot stand inside single quotes, so a'b becomes
// 'a'\''b'.
std::string quoted(const std::string& text)
{
    std::string q = "'";
    for (char c : text) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Keeps what is needed to see the failure again.
void keep_failure(const worker& w, const options& o, const std::string& reason)
{
    std::string dir = o.keep + "/stream-" + std::to_string(w.number);
    fs::create_directories(dir);
    write_file(dir + "/input", w.current.input);
    if (w.current.has_startup)
        write_file(dir + "/kav.ini", w.current.startup);
    std::string args;
    for (auto& a : w.current.args)
        args += quoted(a) + "\n";
    write_file(dir + "/args", args);
    // An output may be missing if the child stopped before creating it. The reason is still
    // written and reported.
    std::error_code ignored;
    fs::copy_file(w.folder + "/stdout", dir + "/stdout", fs::copy_options::overwrite_existing, ignored);
    fs::copy_file(w.folder + "/stderr", dir + "/stderr", fs::copy_options::overwrite_existing, ignored);
    write_file(dir + "/reason", reason + "\n");
    std::fprintf(stderr, "kav_stress: stream %ld failed: %s (kept in %s)\n", w.number, reason.c_str(),
                 dir.c_str());
}

// The checks after a run; an empty text when it passed.
std::string check_run(const worker& w, const options& o, int status)
{
    // A child ended by a signal arrives as 128 plus its number, so signal 11 gives 139 and fails
    // here. The first check that fails supplies the reason.
    if (status != 0 && status != 2)
        return "exit status " + std::to_string(status);
    std::string err = read_file(w.folder + "/stderr");
    if (!err.empty())
        return "standard error: " + err.substr(0, 400);
    for (const char* name : database_files)
        if (read_file(w.folder + "/c/callbk/" + name) != read_file(o.data + "/" + name))
            return std::string("database file ") + name + " changed";
    // Reads the same three folders as start_run did for before, and the two have to stay alike, or
    // files would seem to vanish.
    std::map<std::string, std::string> after = snapshot(w.folder + "/c");
    for (auto& [name, content] : snapshot(w.folder + "/cwd"))
        after[name] = content;
    for (auto& [name, content] : snapshot(w.folder + "/d"))
        after[name] = content;
    // Goes through the earlier files only, so new ones are allowed. kav.ini is passed over and may
    // change.
    for (auto& [name, content] : w.before) {
        if (name == w.folder + "/c/kav.ini")
            continue;
        auto found = after.find(name);
        if (found == after.end())
            return "output file " + name + " disappeared";
        // The old content must be the start of the new one. Equal files pass, and a shortened file
        // fails because compare then sees fewer characters.
        if (found->second.compare(0, content.size(), content) != 0)
            return "output file " + name + " did not only grow";
    }
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Steps i on to the option's value, so the loop does not take that value for an option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kav_stress: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--kav") o.kav = value();
        else if (a == "--data") o.data = value();
        else if (a == "--streams") o.streams = std::stol(value());
        else if (a == "--jobs") o.jobs = std::max(1, std::stoi(value()));
        else if (a == "--seed") o.seed = std::stoul(value());
        else if (a == "--only") o.only = std::stol(value());
        else if (a == "--timeout") o.timeout_seconds = std::stoi(value());
        else if (a == "--keep") o.keep = value();
        else {
            std::fprintf(stderr, "kav_stress: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (o.kav.empty() || o.data.empty()) {
        std::fprintf(stderr, "usage: kav_stress --kav PATH --data DIR [--streams N] [--jobs J] "
                             "[--seed S] [--only I] [--timeout SECONDS] [--keep DIR]\n");
        return 2;
    }
    // The child changes to its own folder before it is executed, where a relative path would lead
    // elsewhere.
    o.kav = fs::absolute(o.kav).string();
    o.data = fs::absolute(o.data).string();
    vocabulary v = read_vocabulary(o.data);

    // A writable array, since mkdtemp puts the name it made in place of the X characters.
    char pattern[] = "/tmp/kav-stress-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("kav_stress: mkdtemp");
        return 2;
    }
    std::string root = pattern;
    if (o.keep.empty())
        o.keep = root + "/failures";

    long first = o.only >= 0 ? o.only : 0;
    long last = o.only >= 0 ? o.only + 1 : o.streams;
    // The number of jobs was raised to at least 1. With no workers the loop below would start
    // nothing and never end.
    std::vector<worker> workers(static_cast<std::size_t>(o.jobs));
    for (std::size_t i = 0; i < workers.size(); ++i) {
        workers[i].folder = root + "/w" + std::to_string(i);
        prepare_worker(workers[i], o);
    }

    totals t;
    auto begin = std::chrono::steady_clock::now();
    long next = first;
    int running = 0;
    // A single thread does all the work: it fills the free slots, then looks at each child without
    // blocking.
    while (next < last || running > 0) {
        for (worker& w : workers) {
            if (w.child == 0 && next < last) {
                // The seed depends on the stream number and not on the worker or the timing, which
                // is what lets --only repeat a run. Seed 1 and stream 5 give 1000008, and
                // neighbouring seeds share no numbers within 1000003 streams.
                generator g(v, o.seed * 1000003ul + static_cast<unsigned long>(next));
                start_run(w, o, g.make(), next);
                ++next;
                ++running;
            }
        }
        bool reaped = false;
        for (worker& w : workers) {
            if (w.child == 0)
                continue;
            int status = 0;
            pid_t done = waitpid(w.child, &status, WNOHANG);
            auto elapsed = std::chrono::steady_clock::now() - w.started;
            double ms = std::chrono::duration<double, std::milli>(elapsed).count();
            std::string reason;
            if (done == 0) {
                if (ms < o.timeout_seconds * 1000.0)
                    continue;
                // The second waitpid blocks until the killed child is gone and fills in its
                // status. As the reason is then set, check_run is skipped.
                kill(w.child, SIGKILL);
                waitpid(w.child, &status, 0);
                reason = "did not end within " + std::to_string(o.timeout_seconds) + " s";
            }
            int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (reason.empty())
                reason = check_run(w, o, code);
            t.longest_ms = std::max(t.longest_ms, ms);
            ++t.runs;
            ++t.statuses[code];
            ++t.last_prompts[last_prompt(read_file(w.folder + "/stdout"))];
            if (!reason.empty()) {
                ++t.failures;
                // Has to come before the slot is freed, because the next start_run overwrites the
                // input and both outputs.
                keep_failure(w, o, reason);
            }
            w.child = 0;
            --running;
            reaped = true;
        }
        // Sleeps only when no child ended, so a freed slot is filled at once. The pause also adds
        // up to about 2 ms to a measured time.
        if (!reaped)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    std::string statuses;
    for (auto& [code, count] : t.statuses)
        statuses += " status " + std::to_string(code) + ": " + std::to_string(count) + ";";
    std::string prompts;
    for (auto& [name, count] : t.last_prompts)
        prompts += " " + name + " " + std::to_string(count) + ";";
    std::printf("kav_stress: %ld streams (seed %lu) in %.1f s;%s longest run %.0f ms; %ld failed\n",
                t.runs, o.seed, seconds, statuses.c_str(), t.longest_ms, t.failures);
    std::printf("kav_stress: output ended at a prompt:%s\n", prompts.c_str());
    std::error_code ignored;
    if (t.failures == 0) {
        fs::remove_all(root, ignored);
        return 0;
    }
    std::printf("kav_stress: failing streams kept in %s\n", o.keep.c_str());
    return 1;
}
