# Run by cpack after each package is made (CPACK_POST_BUILD_SCRIPTS). The
# members of a .deb's ar archive (debian-binary, control.tar.gz, data.tar.gz)
# carry the modes of cpack's own files, which the packager's umask decided:
# each gets 100644, written over its header's mode field in place.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(mode_file ${package}.mode)
  file(WRITE ${mode_file} "100644  ")  # the field's 8 bytes
  file(SIZE ${package} size)
  set(header 8)  # after "!<arch>\n"; a header is 60 bytes: name, date, uid, gid, mode (at 40), size (at 48)
  while(header LESS size)
    math(EXPR mode_at "${header} + 40")
    math(EXPR size_at "${header} + 48")
    file(READ ${package} member_size OFFSET ${size_at} LIMIT 10)
    string(STRIP "${member_size}" member_size)
    if(NOT member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no ar member header at byte ${header}")
    endif()
    execute_process(COMMAND dd if=${mode_file} of=${package} bs=1 seek=${mode_at} conv=notrunc status=none
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${package}: the mode of the ar member at byte ${header} was not written (${failed})")
    endif()
    math(EXPR header "${header} + 60 + ${member_size} + ${member_size} % 2")  # members start at even bytes
  endwhile()
  file(REMOVE ${mode_file})
endforeach()
