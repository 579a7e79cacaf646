// The printer on Windows: the file or device named by KAVPRN, else the
// default Windows printer through the print spooler. What is written to the
// spooler's printer is kept in a temporary file, in Windows text, and
// handed over as one raw text job when the printer is closed, so that each
// opening of the printer is one job.
#include "platform/platform.h"

#include <windows.h>
#include <winspool.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <cerrno>
#include <string>

#include "platform/host.h"

namespace {

constexpr std::size_t copy_size = 16384;    // bytes handed to the spooler at once

struct printer_slot {
    std::FILE* stream;     // null when the slot is free
    HANDLE printer;        // null for a printer file named by KAVPRN
};

struct printer_state {
    printer_slot printers[max_printers];
};
printer_state printer;

// The default printer, opened; null with errno ENOENT when there is none.
HANDLE open_default_printer()
{
    DWORD size = 0;
    GetDefaultPrinterA(nullptr, &size);
    std::string name(size ? size : 1, '\0');
    HANDLE handle = nullptr;
    if (size == 0 || !GetDefaultPrinterA(name.data(), &size) ||
        !OpenPrinterA(name.data(), &handle, nullptr)) {
        errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return nullptr;
    }
    return handle;
}

// A temporary file that goes away when it is closed, open for text.
std::FILE* open_spool_file()
{
    char folder[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameA(folder, "kav", 0, name) == 0) {
        errno = EACCES;
        return nullptr;
    }
    std::FILE* stream = std::fopen(name, "w+tDN");
    if (!stream)
        DeleteFileA(name);
    return stream;
}

// Hands what was written to the spool file to the spooler as one raw job;
// false when the job could not be written whole. Nothing written, no job.
bool send_job(HANDLE handle, std::FILE* spool)
{
    if (std::fflush(spool) != 0)
        return false;
    _setmode(_fileno(spool), _O_BINARY);
    if (std::fseek(spool, 0, SEEK_END) != 0)
        return false;
    if (std::ftell(spool) == 0)
        return true;
    std::rewind(spool);
    char document_name[] = "kav";
    char data_type[] = "RAW";
    DOC_INFO_1A document = {document_name, nullptr, data_type};
    if (StartDocPrinterA(handle, 1, reinterpret_cast<BYTE*>(&document)) == 0)
        return false;
    bool whole = StartPagePrinter(handle) != 0;
    char buffer[copy_size];
    std::size_t got;
    while (whole && (got = std::fread(buffer, 1, sizeof buffer, spool)) > 0) {
        DWORD written = 0;
        whole = WritePrinter(handle, buffer, static_cast<DWORD>(got), &written) != 0 &&
                written == got;
    }
    whole = whole && !std::ferror(spool);
    EndPagePrinter(handle);
    EndDocPrinter(handle);
    return whole;
}

// KAVPRN is read like the program's other paths (\users\p.txt is on drive
// C, D:\LISTS\P.TXT on drive D); a network or device name
// (\\server\printer, \\.\LPT1) is the host's own and is taken as it stands.
std::string printer_file_name(const char* device)
{
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (separator(device[0]) && separator(device[1]))
        return device;
    return find_host_file(device);
}

}  // namespace

std::FILE* open_printer_host()
{
    printer_slot* slot = free_printer_slot(printer.printers);
    if (!slot)
        return nullptr;

    const char* device = platform.get_env("KAVPRN");
    if (device && *device) {
        std::FILE* stream = open_host_stream(printer_file_name(device), "w");
        if (stream)
            *slot = {stream, nullptr};
        return stream;
    }
    HANDLE handle = open_default_printer();
    if (!handle)
        return nullptr;
    std::FILE* stream = open_spool_file();
    if (!stream) {
        int error = errno;
        ClosePrinter(handle);
        errno = error;
        return nullptr;
    }
    *slot = {stream, handle};
    return stream;
}

// Windows has a default printer of its own; its refusal says all there is.
const char* printer_advice_host(int) { return nullptr; }

// Fails when anything written to the printer was lost, also in an earlier
// write, or when the spooler did not take the job.
int close_printer_host(std::FILE* stream)
{
    if (!stream) {
        errno = EBADF;
        return EOF;
    }
    printer_slot* slot = nullptr;
    for (printer_slot& candidate : printer.printers)
        if (candidate.stream == stream)
            slot = &candidate;
    bool lost = std::ferror(stream) != 0;
    if (slot && slot->printer) {
        lost = !send_job(slot->printer, stream) || lost;
        ClosePrinter(slot->printer);
    }
    if (slot)
        *slot = {};
    int result = std::fclose(stream);
    int error = errno;
    if (result == 0 && lost) {
        result = EOF;
        error = EIO;
    }
    errno = error;
    return result;
}

// A spooled printer still open at the end of the run hands over its job.
void close_printers_at_exit()
{
    for (printer_slot& slot : printer.printers)
        if (slot.stream && slot.printer)
            close_printer_host(slot.stream);
}
