// Output setup menu: the one place where the user changes where records go
// (printer, output file, screen), their layout, pausing and the page size.
// One call changes one item, taken from the word after M or, without one,
// asked for under the numbered list of the settings.
//
// What must hold after every item: printer_on is set exactly while the
// printer stream is open, file_on exactly while the output file is open,
// exactly one layout flag is set, and any_output tells whether any of the
// three destinations is on.
#include "output/menu.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output/settings.h"
#include "platform/platform.h"
#include "text.h"

namespace {

bool is_white(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* on_off(std::int32_t flag) { return flag ? "ON" : "OFF"; }

int as_int(std::int32_t value) { return static_cast<int>(value); }

// One answer line without its line feed; false at the end of input.
bool read_answer(char* answer)
{
    std::fflush(stdout);
    if (!platform.read_input(answer, menu_answer_size))
        return false;
    std::size_t length = std::strlen(answer);
    if (length > 0 && answer[length - 1] == '\n')
        answer[length - 1] = 0;
    return true;
}

// The leading decimal number of a text: optional white space, an optional
// sign, digits. 0 when none stands there; held to the 32-bit range.
std::int32_t leading_number(const char* text)
{
    long number = std::strtol(text, nullptr, 10);
    if (number > INT32_MAX)
        return INT32_MAX;
    if (number < INT32_MIN)
        return INT32_MIN;
    return static_cast<std::int32_t>(number);
}

void report_file_error(const char* name, int code)
{
    std::printf("\nError: cannot open %s - %s (%d)\n", name, error_text(code), code);
}

void select_layout(int label, int raw, int book, int screen)
{
    output.label_layout = label;
    output.raw_layout = raw;
    output.book_layout = book;
    output.screen_layout = screen;
}

void reset_settings()
{
    close_printer();
    close_output_file();
    output.screen_on = 1;
    select_layout(0, 0, 0, 1);
    output.page_size = 6;
    output.pause_on = 1;
}

void toggle_printer(int quiet)
{
    if (output.printer_stream) {
        close_printer();
        if (!quiet)
            std::printf("Printer OFF\n");
        return;
    }
    std::FILE* printer = platform.open_printer();
    if (!printer) {
        int code = last_error();
        std::printf("\nError: cannot open printer - %s (%d)\n", error_text(code), code);
        return;
    }
    output.printer_stream = printer;
    output.printer_on = 1;
    output.printer_failed = 0;
    if (!quiet)
        std::printf("Printer ON\n");
}

// False when the input ended at the file-name prompt.
bool toggle_file(const char* value_word, int* index, int quiet)
{
    if (output.output_stream) {
        close_output_file();
        output.screen_on = 1;
        if (!quiet)
            std::printf("File [%s] closed.\n", output.output_file_name);
        return true;
    }
    if (value_word) {
        ++*index;
        // A name that does not fit is refused whole rather than cut into
        // the name of some other file.
        if (std::strlen(value_word) >= file_name_size) {
            report_file_error(value_word, ENAMETOOLONG);
            return true;
        }
        std::snprintf(output.output_file_name, file_name_size, "%s", value_word);
    } else {
        char answer[menu_answer_size];
        std::printf("Enter output filename [%s] -> ", output.output_file_name);
        if (!read_answer(answer))
            return false;
        if (answer[0])
            std::snprintf(output.output_file_name, file_name_size, "%s", answer);
        else if (!output.output_file_name[0])
            return true;
    }
    // The name is kept even when the open fails, to be offered next time.
    std::FILE* file = platform.open_stream(output.output_file_name, "a+");
    if (!file) {
        report_file_error(output.output_file_name, last_error());
        return true;
    }
    output.output_stream = file;
    output.file_on = 1;
    output.file_failed = 0;
    output.screen_on = 0;
    if (!quiet)
        std::printf("Output will be saved in file [%s].\n", output.output_file_name);
    return true;
}

// False when the input ended at the page-size prompt.
bool set_page_size(const char* value_word, int* index, int quiet)
{
    std::int32_t number = 0;
    if (value_word) {
        ++*index;
        number = leading_number(value_word);
    } else {
        char answer[menu_answer_size];
        std::printf("Page size is %d records.  Change to [%d]-> ", as_int(output.page_size),
                    as_int(output.page_size));
        if (!read_answer(answer))
            return false;
        if (answer[0])
            number = leading_number(answer);
    }
    if (number != 0)
        output.page_size = number;
    if (!quiet)
        std::printf("Page size is now %d records/page.\n", as_int(output.page_size));
    return true;
}

}  // namespace

int setup_menu(const char* item_word, const char* value_word, int* index, int quiet)
{
    char item[menu_answer_size] = {};
    const bool from_word = item_word != nullptr;
    if (from_word) {
        item[0] = item_word[0];
        ++*index;
    } else {
        char answer[menu_answer_size];
        show_settings();
        std::printf("\nItem # to change or ENTER to return -> ");
        if (!read_answer(answer))
            return 0;
        std::printf("\n");
        const char* start = answer;
        while (is_white(*start))
            ++start;
        std::size_t length = 0;
        while (start[length] && !is_white(start[length]))
            ++length;
        std::memcpy(item, start, length);   // the answer holds at most 255 characters
        item[length] = 0;
    }
    if (!item[0])
        return 0;

    // Only an item given as a word takes its value from the next word.
    const char* value = from_word ? value_word : nullptr;
    int understood = 1;
    switch (upper_char(item[0])) {
    case '0':
        reset_settings();
        break;
    case '1':
        toggle_printer(quiet);
        break;
    case '2':
        if (!toggle_file(value, index, quiet))
            return 0;
        break;
    case '3':
        if (output.screen_on) {
            output.screen_on = 0;
            output.pause_on = 0;
            if (!quiet)
                std::printf("Records matched will not be displayed on screen.\n");
        } else {
            output.screen_on = 1;
            output.pause_on = 1;
            if (!quiet)
                std::printf("All records matched will be displayed on screen.\n");
        }
        break;
    case '4':
        select_layout(1, 0, 0, 0);
        output.page_size = 4;
        if (!quiet)
            std::printf("Using mailing label format at %d records/page.\n", 4);
        break;
    case '5':
        select_layout(0, 1, 0, 0);
        output.screen_on = 1;
        output.page_size = 22;
        if (!quiet)
            std::printf("Using raw database format at %d records/page.\n", 22);
        break;
    case '6':
        select_layout(0, 0, 1, 0);
        output.page_size = 22;
        if (!quiet)
            std::printf("Using book format at %d records/page\n", 22);
        break;
    case '7':
        select_layout(0, 0, 0, 1);
        output.screen_on = 1;
        output.page_size = 6;
        if (!quiet)
            std::printf("Using screen format at %d records/page.\n", 6);
        break;
    case '8':
        if (output.pause_on) {
            output.pause_on = 0;
            if (!quiet)
                std::printf("Non-Stop selected, output will not pause.\n");
        } else {
            output.pause_on = 1;
            if (!quiet)
                std::printf("Display will pause after each screenful.\n");
        }
        break;
    case '9':
        if (!set_page_size(value, index, quiet))
            return 0;
        break;
    case 'S':
        // Typed at the menu prompt, the list has just been shown.
        if (from_word) {
            show_settings();
            std::printf("\n");
        }
        break;
    case 'Q':
        return 1;
    default:
        std::printf("Sorry, I don't understand ``%s''\n", item);
        understood = 0;
        break;
    }
    output.any_output = output.file_on || output.screen_on || output.printer_on ? 1 : 0;
    return understood ? 0 : 1;
}

void show_settings()
{
    std::printf("\n");
    std::printf("   1)  Output to Printer.........%s\n", on_off(output.printer_on));
    std::printf("   2)  Output to File............%s\n", on_off(output.file_on));
    std::printf("   3)  Output to Screen..........%s\n\n", on_off(output.screen_on));
    std::printf("   4)  Mailing Label Format......%s\n", on_off(output.label_layout));
    std::printf("   5)  Raw Record Format.........%s\n", on_off(output.raw_layout));
    std::printf("   6)  Callbook Format...........%s\n", on_off(output.book_layout));
    std::printf("   7)  Screen Format ............%s\n\n", on_off(output.screen_layout));
    std::printf("   8)  Pause on Full Screen......%s\n", on_off(output.pause_on));
    std::printf("   9)  Records Per Page .........%d\n", as_int(output.page_size));
    if (output.file_on)
        std::printf("\n       Output file: %s\n", output.output_file_name);
}
