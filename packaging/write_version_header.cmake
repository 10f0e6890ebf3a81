# Writes brindlecast_version.h. Run with cmake -P on every build, so that a new
# commit shows in --version without reconfiguring; configure_file leaves the
# header untouched when its text is unchanged, so nothing recompiles then.
# Takes SOURCE_DIR, TEMPLATE, OUTPUT, BRINDLECAST_VERSION and GIT_EXECUTABLE
# (may be empty).
set(BRINDLECAST_REVISION "")
# Only our own .git counts: a source tarball unpacked inside some other
# checkout must not report that checkout's revision.
if(GIT_EXECUTABLE AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short HEAD
    RESULT_VARIABLE status
    OUTPUT_VARIABLE revision
    ERROR_QUIET
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0 AND revision MATCHES "^[0-9a-f]+$")
    set(BRINDLECAST_REVISION "${revision}")
  endif()
endif()
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
