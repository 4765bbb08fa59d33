# Precompiled headers for the GCC builds. Nearly every file of the suite parses the same Qt,
# standard library and GoogleTest headers, which costs more than the file's own code; four shared
# headers are compiled once and every target reuses the one that fits what it links. The set a
# target gets is decided here from its link closure, so an area's CMakeLists never has to say.
#
# GCC refuses a precompiled header built under other macros that it uses and then parses the text
# instead; CMake builds with -Winvalid-pch, so under -Werror such a mismatch fails the build rather
# than quietly slowing it. The headers below therefore hold nothing that tests a QT_*_LIB macro
# (QtTest does), and every target shares korvid_options' flags.

option(KORVID_PCH "Reuse precompiled Qt, standard library and GoogleTest headers (GCC)" ON)

set(_korvid_pch_std
    <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <functional> <map> <memory>
    <mutex> <optional> <stdexcept> <string> <thread> <utility> <vector>)
set(_korvid_pch_core
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QDirIterator> <QElapsedTimer> <QFile>
    <QFileInfo> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QMap> <QObject>
    <QString> <QStringList> <QThread> <QTimer> <QVector>)
set(_korvid_pch_widgets <QApplication> <QImage> <QLabel> <QPainter> <QPixmap> <QWidget>)
set(_korvid_pch_test <gtest/gtest.h> <gmock/gmock.h>)

# One small object library per header set; its only job is to own the compiled header.
function(_korvid_pch_host name)
  set(src ${CMAKE_BINARY_DIR}/korvid_pch/${name}.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// Owns the precompiled header ${name}; compiles to nothing.\n")
  endif()
  add_library(${name} OBJECT ${src})
  target_link_libraries(${name} PRIVATE ${ARGN} korvid_options)
endfunction()

function(_korvid_pch_kind target out)
  set(closure "")
  _korvid_link_closure(${target} closure)
  set(kind "")
  # A target without the shared options is built under other flags (-pthread among them) and
  # would refuse the header.
  if(NOT "korvid_options" IN_LIST closure)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  if("Qt6::Core" IN_LIST closure OR "Qt6::Gui" IN_LIST closure OR "Qt6::Widgets" IN_LIST closure)
    set(kind core)
    if("Qt6::Widgets" IN_LIST closure)
      set(kind widgets)
    endif()
    if("GTest::gtest" IN_LIST closure)
      set(kind test_${kind})
    endif()
  endif()
  set(${out} ${kind} PARENT_SCOPE)
endfunction()

function(_korvid_pch_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _korvid_pch_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once, after every folder is added.
function(korvid_apply_pch)
  if(NOT KORVID_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  _korvid_pch_host(korvid_pch_core Qt6::Core)
  target_precompile_headers(korvid_pch_core PRIVATE ${_korvid_pch_std} ${_korvid_pch_core})
  _korvid_pch_host(korvid_pch_widgets Qt6::Widgets)
  target_precompile_headers(korvid_pch_widgets PRIVATE ${_korvid_pch_std} ${_korvid_pch_core}
                                                       ${_korvid_pch_widgets})
  if(TARGET GTest::gtest)
    _korvid_pch_host(korvid_pch_test_core Qt6::Core GTest::gtest GTest::gmock)
    target_precompile_headers(korvid_pch_test_core PRIVATE ${_korvid_pch_std} ${_korvid_pch_core}
                                                           ${_korvid_pch_test})
    _korvid_pch_host(korvid_pch_test_widgets Qt6::Widgets GTest::gtest GTest::gmock)
    target_precompile_headers(korvid_pch_test_widgets PRIVATE ${_korvid_pch_std} ${_korvid_pch_core}
                                                              ${_korvid_pch_widgets} ${_korvid_pch_test})
  endif()

  _korvid_pch_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$" OR target MATCHES "^korvid_pch_")
      continue()
    endif()
    get_target_property(imported ${target} IMPORTED)
    if(imported)
      continue()
    endif()
    _korvid_pch_kind(${target} kind)
    if(kind AND TARGET korvid_pch_${kind})
      target_precompile_headers(${target} REUSE_FROM korvid_pch_${kind})
    endif()
  endforeach()
endfunction()
