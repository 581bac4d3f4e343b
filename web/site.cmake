# Copies the page and the examples into SITE and writes SITE/examples.json: the example scripts in
# the order the page offers them (by name; the first is the one a new visitor sees run, so
# bundle.lx shows every kind of file) and the library files, by their path below luvex/libs.
file(MAKE_DIRECTORY ${SITE}/examples)
file(GLOB page_files ${SOURCE_DIR}/web/*.html ${SOURCE_DIR}/web/*.css ${SOURCE_DIR}/web/*.js)
file(COPY ${page_files} DESTINATION ${SITE})
file(REMOVE_RECURSE ${SITE}/examples)
file(COPY ${SOURCE_DIR}/examples/ DESTINATION ${SITE}/examples FILES_MATCHING PATTERN "*.lx")

file(GLOB scripts RELATIVE ${SOURCE_DIR}/examples ${SOURCE_DIR}/examples/*.lx)
list(SORT scripts)
file(GLOB_RECURSE libraries RELATIVE ${SOURCE_DIR}/examples/luvex/libs ${SOURCE_DIR}/examples/luvex/libs/*.lx)
list(SORT libraries)

set(json "{\"examples\": [], \"libraries\": []}")
set(i 0)
foreach(name ${scripts})
  string(JSON json SET "${json}" examples ${i} "\"${name}\"")
  math(EXPR i "${i} + 1")
endforeach()
set(i 0)
foreach(name ${libraries})
  string(JSON json SET "${json}" libraries ${i} "\"${name}\"")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE ${SITE}/examples.json "${json}\n")
