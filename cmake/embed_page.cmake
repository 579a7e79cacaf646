# Writes the search page into a C++ source at build time, so that kavd
# carries it while the page stays a readable HTML file:
#   cmake -DPAGE=index.html -DOUTPUT=page_text.cc -P embed_page.cmake
# The page must hold one <style> and one <script> element. Their SHA-256
# digests, in base64, let the page's Content-Security-Policy allow exactly
# that style and that script and nothing else. A browser reads CR LF as LF
# before it hashes an element, so the page is stored with LF line ends.

function(base64_of_hex hex result)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" hex_length)
  set(text "")
  set(at 0)
  while(at LESS hex_length)
    string(SUBSTRING "${hex}" ${at} 6 group)
    string(LENGTH "${group}" group_length)
    set(padded "${group}000000")
    string(SUBSTRING "${padded}" 0 6 padded)
    math(EXPR value "0x${padded}")
    # Three bytes make four characters; a last group of one or two bytes
    # makes two or three and is filled up with "=".
    math(EXPR characters "${group_length} / 2 + 1")
    set(made 0)
    foreach(shift 18 12 6 0)
      if(made LESS characters)
        math(EXPR index "(${value} >> ${shift}) & 63")
        string(SUBSTRING "${alphabet}" ${index} 1 character)
      else()
        set(character "=")
      endif()
      string(APPEND text "${character}")
      math(EXPR made "${made} + 1")
    endforeach()
    math(EXPR at "${at} + 6")
  endwhile()
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

# The text between <tag> and </tag>, the one element of that kind.
function(element_text page tag result)
  string(FIND "${page}" "<${tag}>" open)
  string(FIND "${page}" "<${tag}>" last_open REVERSE)
  string(FIND "${page}" "</${tag}>" close)
  if(open LESS 0 OR close LESS open OR NOT open EQUAL last_open)
    message(FATAL_ERROR "${PAGE}: the page must hold exactly one <${tag}> element")
  endif()
  string(LENGTH "<${tag}>" tag_length)
  math(EXPR start "${open} + ${tag_length}")
  math(EXPR length "${close} - ${start}")
  string(SUBSTRING "${page}" ${start} ${length} text)
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

file(READ "${PAGE}" page)
string(REPLACE "\r" "" page "${page}")
element_text("${page}" script script)
element_text("${page}" style style)
string(SHA256 script_digest "${script}")
string(SHA256 style_digest "${style}")
base64_of_hex(${script_digest} script_hash)
base64_of_hex(${style_digest} style_hash)

file(WRITE "${OUTPUT}.html" "${page}")
file(READ "${OUTPUT}.html" bytes HEX)
file(REMOVE "${OUTPUT}.html")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")

file(WRITE "${OUTPUT}.new"
"// The search page, written at build time from server/page/index.html by
// cmake/embed_page.cmake: edit the page, not this file.
#include \"page_text.h\"

const unsigned char page_html[] = {
${bytes}
};
const std::size_t page_html_size = sizeof page_html;
const char page_script_hash[] = \"${script_hash}\";
const char page_style_hash[] = \"${style_hash}\";
")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
