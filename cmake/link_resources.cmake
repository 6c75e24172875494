# Links every entry of the source tree's resources folder (templates, static, languages, ...)
# beside the built server, where it looks for its resources when VEXORANT_RESOURCE_DIR is not
# set, so that the build folder's executable serves its pages wherever it is started from.
# A real folder or file already standing there is left alone.
# cmake -DRESOURCES=<source>/resources -DDEST=<folder of the executable> -P link_resources.cmake
file(GLOB entries RELATIVE ${RESOURCES} ${RESOURCES}/*)
foreach(name ${entries})
  set(link ${DEST}/${name})
  set(target ${RESOURCES}/${name})
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} current)
    if(current STREQUAL target)
      continue()
    endif()
    file(REMOVE ${link})
  elseif(EXISTS ${link})
    continue()
  endif()
  file(CREATE_LINK ${target} ${link} SYMBOLIC)
endforeach()
