# Builds the stored pages and links their asset table into <target>:
# esbuild and the generator run from node_modules (scripts/deps installs
# them), the brotli package's encoder compresses every file, and the table
# is embedded with .incbin.
function(vorsel_embed_pages target)
  find_program(VORSEL_NODE node REQUIRED)
  find_program(VORSEL_BROTLI brotli REQUIRED)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/pages)
  file(GLOB_RECURSE web_sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/web/*.ts ${PROJECT_SOURCE_DIR}/web/*.tsx ${PROJECT_SOURCE_DIR}/web/*.css
    ${PROJECT_SOURCE_DIR}/web/*.html ${PROJECT_SOURCE_DIR}/web/*.png
    ${PROJECT_SOURCE_DIR}/web/shared/appearance.js
    # The pages bundle their word tables and the native ones they share.
    ${PROJECT_SOURCE_DIR}/web/*.json ${PROJECT_SOURCE_DIR}/contracts/words/*.json)
  file(GLOB page_contracts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/contracts/os-words*.json
    ${PROJECT_SOURCE_DIR}/contracts/settings-sections.json ${PROJECT_SOURCE_DIR}/contracts/blur-switches.json)
  list(APPEND web_sources ${page_contracts})
  list(FILTER web_sources EXCLUDE REGEX "\\.test\\.tsx?$")
  file(GLOB tool_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/pages/*.mjs)
  # The faces the PDF export embeds (Debian's fonts-dejavu-core).
  list(APPEND tool_sources /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf)
  add_custom_command(
    OUTPUT ${out}/pages_table.cpp ${out}/pages_blob.S ${out}/pages.blob
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND ${VORSEL_NODE} ${PROJECT_SOURCE_DIR}/tools/pages/build.mjs
            --source ${PROJECT_SOURCE_DIR} --out ${out} --brotli ${VORSEL_BROTLI}
    DEPENDS ${web_sources} ${tool_sources} ${PROJECT_SOURCE_DIR}/package-lock.json
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Building the stored pages"
    VERBATIM)
  set_source_files_properties(${out}/pages_blob.S PROPERTIES OBJECT_DEPENDS ${out}/pages.blob)
  target_sources(${target} PRIVATE ${out}/pages_table.cpp ${out}/pages_blob.S)
  set(VORSEL_PAGES_DIST ${out}/dist PARENT_SCOPE)
endfunction()
