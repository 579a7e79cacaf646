// Output setup menu: the one place where the user changes where records go
// (printer, output file, screen), their layout, pausing and the page size.
// One call changes one item, taken from the word after M or, without one,
// asked for under the numbered list of the settings.
//
// What must hold after every item: printer_on is set exactly while the
// printer stream is open, file_on exactly while the output file is open,
// one layout is in use, and any_output tells whether any of the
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

const char* on_off(std::int32_t flag) { return flag ? "ON" : "OFF"; }

const char* layout_on(record_layout layout) { return on_off(output.layout == layout); }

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

// What choosing a layout sets besides the layout: its page size and whether
// it switches the screen on; and the words of its confirmation, whose book
// form has always ended without a full stop.
struct layout_choice {
    record_layout layout;
    std::int32_t page_size;
    bool screen_on;
    const char* name;
    const char* stop;
};

constexpr layout_choice label_choice = {record_layout::label, 4, false, "mailing label", "."};
constexpr layout_choice raw_choice = {record_layout::raw, 22, true, "raw database", "."};
constexpr layout_choice book_choice = {record_layout::book, 22, false, "book", ""};
constexpr layout_choice screen_choice = {record_layout::screen, 6, true, "screen", "."};

void choose_layout(const layout_choice& choice, int quiet)
{
    output.layout = choice.layout;
    if (choice.screen_on)
        output.screen_on = 1;
    output.page_size = choice.page_size;
    if (!quiet)
        std::printf("Using %s format at %d records/page%s\n", choice.name,
                    as_int(choice.page_size), choice.stop);
}

void reset_settings()
{
    close_printer();
    close_output_file();
    output.screen_on = 1;
    output.layout = record_layout::screen;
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
        if (const char* advice = platform.printer_advice(code))
            std::printf("%s\n", advice);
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

// One item's call: the value word (only for an item given as a word), the
// dispatcher's word index it advances when it takes that word, and whether
// confirmations are left out.
struct item_call {
    const char* value;
    int* index;
    int quiet;
    bool from_word;
};

// How an item ends: done (the settings may have changed), leave the menu and
// drop the rest of the line, or the input ended at one of its prompts.
enum class item_end { done, leave_line, input_ended };

item_end run_reset(const item_call&)
{
    reset_settings();
    return item_end::done;
}

item_end run_printer(const item_call& call)
{
    toggle_printer(call.quiet);
    return item_end::done;
}

item_end run_file(const item_call& call)
{
    return toggle_file(call.value, call.index, call.quiet) ? item_end::done
                                                           : item_end::input_ended;
}

item_end run_screen(const item_call& call)
{
    if (output.screen_on) {
        output.screen_on = 0;
        output.pause_on = 0;
        if (!call.quiet)
            std::printf("Records matched will not be displayed on screen.\n");
    } else {
        output.screen_on = 1;
        output.pause_on = 1;
        if (!call.quiet)
            std::printf("All records matched will be displayed on screen.\n");
    }
    return item_end::done;
}

item_end run_label(const item_call& call)
{
    choose_layout(label_choice, call.quiet);
    return item_end::done;
}

item_end run_raw(const item_call& call)
{
    choose_layout(raw_choice, call.quiet);
    return item_end::done;
}

item_end run_book(const item_call& call)
{
    choose_layout(book_choice, call.quiet);
    return item_end::done;
}

item_end run_screen_layout(const item_call& call)
{
    choose_layout(screen_choice, call.quiet);
    return item_end::done;
}

item_end run_pause(const item_call& call)
{
    if (output.pause_on) {
        output.pause_on = 0;
        if (!call.quiet)
            std::printf("Non-Stop selected, output will not pause.\n");
    } else {
        output.pause_on = 1;
        if (!call.quiet)
            std::printf("Display will pause after each screenful.\n");
    }
    return item_end::done;
}

item_end run_page_size(const item_call& call)
{
    return set_page_size(call.value, call.index, call.quiet) ? item_end::done
                                                             : item_end::input_ended;
}

item_end run_show(const item_call& call)
{
    // Typed at the menu prompt, the list has just been shown.
    if (call.from_word) {
        show_settings();
        std::printf("\n");
    }
    return item_end::done;
}

item_end run_quit(const item_call&) { return item_end::leave_line; }

// The items by their key, the first character of the item's word or answer
// (upper-cased): so "10" is item 1.
struct menu_item {
    char key;
    item_end (*run)(const item_call& call);
};

constexpr menu_item menu_items[] = {
    {'0', run_reset}, {'1', run_printer},       {'2', run_file},  {'3', run_screen},
    {'4', run_label}, {'5', run_raw},           {'6', run_book},  {'7', run_screen_layout},
    {'8', run_pause}, {'9', run_page_size},     {'S', run_show},  {'Q', run_quit},
};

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
        while (is_blank(*start))
            ++start;
        std::size_t length = 0;
        while (start[length] && !is_blank(start[length]))
            ++length;
        std::memcpy(item, start, length);   // the answer holds at most 255 characters
        item[length] = 0;
    }
    if (!item[0])
        return 0;

    // Only an item given as a word takes its value from the next word.
    const item_call call{from_word ? value_word : nullptr, index, quiet, from_word};
    const char key = upper_char(item[0]);
    int understood = 0;
    for (const menu_item& entry : menu_items) {
        if (entry.key != key)
            continue;
        const item_end end = entry.run(call);
        if (end == item_end::input_ended)
            return 0;
        if (end == item_end::leave_line)
            return 1;
        understood = 1;
        break;
    }
    if (!understood)
        std::printf("Sorry, I don't understand ``%s''\n", item);
    output.any_output = output.file_on || output.screen_on || output.printer_on ? 1 : 0;
    return understood ? 0 : 1;
}

void show_settings()
{
    std::printf("\n");
    std::printf("   1)  Output to Printer.........%s\n", on_off(output.printer_on));
    std::printf("   2)  Output to File............%s\n", on_off(output.file_on));
    std::printf("   3)  Output to Screen..........%s\n\n", on_off(output.screen_on));
    std::printf("   4)  Mailing Label Format......%s\n", layout_on(record_layout::label));
    std::printf("   5)  Raw Record Format.........%s\n", layout_on(record_layout::raw));
    std::printf("   6)  Callbook Format...........%s\n", layout_on(record_layout::book));
    std::printf("   7)  Screen Format ............%s\n\n", layout_on(record_layout::screen));
    std::printf("   8)  Pause on Full Screen......%s\n", on_off(output.pause_on));
    std::printf("   9)  Records Per Page .........%d\n", as_int(output.page_size));
    if (output.file_on)
        std::printf("\n       Output file: %s\n", output.output_file_name);
}
