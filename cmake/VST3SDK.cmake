# Static libraries compiled straight from Debian's VST3 SDK copy (never copied into this tree). The SDK's own
# sources get no warnings of ours; its headers are SYSTEM includes.
if(TARGET vst3_base)
  return()
endif()
set(_sdk ${BRISOLETTE_VST3_SDK})
if(NOT EXISTS ${_sdk}/pluginterfaces/base/funknown.h)
  message(FATAL_ERROR "VST3 SDK not found at ${_sdk} (package juce-modules-source-data)")
endif()

function(_vst3_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} SYSTEM PUBLIC ${_sdk})
  target_compile_options(${name} PRIVATE -w)
  target_compile_definitions(${name} PUBLIC $<IF:$<CONFIG:Debug>,DEVELOPMENT=1,RELEASE=1>)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

_vst3_library(vst3_base
  ${_sdk}/pluginterfaces/base/conststringtable.cpp
  ${_sdk}/pluginterfaces/base/coreiids.cpp
  ${_sdk}/pluginterfaces/base/funknown.cpp
  ${_sdk}/pluginterfaces/base/ustring.cpp
  ${_sdk}/base/source/baseiids.cpp
  ${_sdk}/base/source/fbuffer.cpp
  ${_sdk}/base/source/fdebug.cpp
  ${_sdk}/base/source/fobject.cpp
  ${_sdk}/base/source/fstreamer.cpp
  ${_sdk}/base/source/fstring.cpp
  ${_sdk}/base/source/updatehandler.cpp
  ${_sdk}/base/thread/source/flock.cpp
  ${_sdk}/public.sdk/source/common/memorystream.cpp
  ${_sdk}/public.sdk/source/vst/vstinitiids.cpp)
target_link_libraries(vst3_base PUBLIC Threads::Threads)
# Plug-ins keep their type information hidden, so UBSan's dynamic type check would flag every call into one.
if(BRISOLETTE_SANITIZER STREQUAL "asan")
  target_compile_options(vst3_base PUBLIC -fno-sanitize=vptr)
endif()

_vst3_library(vst3_host
  ${_sdk}/public.sdk/source/vst/hosting/hostclasses.cpp
  ${_sdk}/public.sdk/source/vst/hosting/pluginterfacesupport.cpp)
target_link_libraries(vst3_host PUBLIC vst3_base)

_vst3_library(vst3_plug
  ${_sdk}/public.sdk/source/vst/vstbus.cpp
  ${_sdk}/public.sdk/source/vst/vstcomponent.cpp
  ${_sdk}/public.sdk/source/vst/vstcomponentbase.cpp
  ${_sdk}/public.sdk/source/vst/vsteditcontroller.cpp
  ${_sdk}/public.sdk/source/vst/vstparameters.cpp
  ${_sdk}/public.sdk/source/common/pluginview.cpp)
target_link_libraries(vst3_plug PUBLIC vst3_base)
