# Writes the page of calvero-bare-window: as many bytes of HTML, script and
# style sheet as the interface's build holds (its entry page, and every .js
# and .css file in its assets folder, the chunks it imports later included),
# so that the yardstick loads and parses as much as the shell does.
#
#   cmake -DUI_DIR=<the interface's build> -DOUT_DIR=<folder> -P bare_page.cmake
#
# The content is inert: functions never called, rules for classes nothing
# has. The script's last line puts the frame (a header.header and a nav.rail
# with items, kept in a template until then) into the document, as the
# interface's script builds its frame, so that the start-up report's marker
# (startup_report.h) sees it appear after everything has been parsed.
cmake_minimum_required(VERSION 3.25)

file(SIZE ${UI_DIR}/index.html html_size)
file(GLOB scripts ${UI_DIR}/assets/*.js)
file(GLOB sheets ${UI_DIR}/assets/*.css)
set(js_size 0)
foreach(file IN LISTS scripts)
  file(SIZE ${file} size)
  math(EXPR js_size "${js_size} + ${size}")
endforeach()
set(css_size 0)
foreach(file IN LISTS sheets)
  file(SIZE ${file} size)
  math(EXPR css_size "${css_size} + ${size}")
endforeach()

# `text` followed by lines made by `pattern` (where @N@ is a six-digit
# number, so all lines have one length) and spaces, to exactly `size` bytes;
# `tail` ends it.
function(fill out_var text pattern tail size)
  string(LENGTH "${text}${tail}" fixed)
  string(REPLACE "@N@" "100000" sample "${pattern}")
  string(LENGTH "${sample}" line)
  set(count 0)
  if(line GREATER 0 AND size GREATER fixed)
    math(EXPR count "(${size} - ${fixed}) / ${line}")
  endif()
  # Appended as a string: the lines hold semicolons, which a CMake list
  # would take for separators.
  set(body "")
  if(count GREATER 0)
    foreach(i RANGE 1 ${count})
      math(EXPR n "100000 + ${i}")
      string(REPLACE "@N@" "${n}" one "${pattern}")
      string(APPEND body "${one}")
    endforeach()
  endif()
  string(LENGTH "${text}${body}${tail}" used)
  set(padding "")
  if(used LESS size)
    math(EXPR rest "${size} - ${used}")
    string(REPEAT " " ${rest} padding)
  endif()
  set(${out_var} "${text}${body}${padding}${tail}" PARENT_SCOPE)
endfunction()

set(html_head [=[<!doctype html>
<html lang="en">
  <head>
    <meta charset="UTF-8" />
    <title>Bare window</title>
    <link rel="stylesheet" href="page.css">
    <script defer src="page.js"></script>
  </head>
  <body>
    <template id="frame">
      <header class="header"><strong>Bare window</strong></header>
      <nav class="rail"><ul><li>First</li><li>Second</li><li>Third</li></ul></nav>
      <main class="matter"><h1>A static page</h1><p>Nothing here moves.</p></main>
    </template>
<!--]=])
set(html_tail [=[-->
  </body>
</html>
]=])
fill(html "${html_head}" "" "${html_tail}" ${html_size})

set(css_head [=[body { margin: 0; font: 14px/1.5 sans-serif; color: #1c1f24; background: #f6f5f2; }
.header { height: 56px; display: flex; align-items: center; padding: 0 24px; background: #fff; border-bottom: 1px solid #e2e0da; }
.rail { position: fixed; top: 57px; bottom: 0; width: 280px; background: #fff; border-right: 1px solid #e2e0da; }
.rail ul { list-style: none; margin: 0; padding: 12px; }
.rail li { padding: 10px 12px; border-radius: 6px; }
.matter { margin-left: 281px; padding: 24px 32px; }
]=])
fill(css "${css_head}" ".f@N@ { margin: 1px; color: #123456; }\n" "" ${css_size})

set(js_head "'use strict';\n")
set(js_tail "document.body.append(document.getElementById('frame').content.cloneNode(true));\n")
fill(js "${js_head}" "function f@N@(a, b) { return a * 3 + b; }\n" "${js_tail}" ${js_size})

file(MAKE_DIRECTORY ${OUT_DIR})
file(WRITE ${OUT_DIR}/index.html "${html}")
file(WRITE ${OUT_DIR}/page.css "${css}")
file(WRITE ${OUT_DIR}/page.js "${js}")
