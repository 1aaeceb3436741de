#!/usr/bin/env python3
"""Lists a VST3 bundle's classes without the studio's code: dlopen, ModuleEntry, GetPluginFactory, then
countClasses/getClassInfo through the factory's vtable. One JSON object per line."""
import ctypes
import json
import os
import platform
import sys


class PClassInfo(ctypes.Structure):
    _fields_ = [("cid", ctypes.c_ubyte * 16), ("cardinality", ctypes.c_int32),
                ("category", ctypes.c_char * 32), ("name", ctypes.c_char * 64)]


def main(bundle):
    name = os.path.basename(bundle.rstrip("/"))[:-len(".vst3")]
    library = os.path.join(bundle, "Contents", platform.machine() + "-linux", name + ".so")
    lib = ctypes.CDLL(library, mode=os.RTLD_LOCAL)
    lib.ModuleEntry.argtypes = [ctypes.c_void_p]
    lib.ModuleEntry.restype = ctypes.c_bool
    if not lib.ModuleEntry(lib._handle):
        sys.exit("ModuleEntry failed")
    lib.GetPluginFactory.restype = ctypes.c_void_p
    factory = lib.GetPluginFactory()
    vtable = ctypes.cast(ctypes.cast(factory, ctypes.POINTER(ctypes.c_void_p))[0], ctypes.POINTER(ctypes.c_void_p))
    release = ctypes.CFUNCTYPE(ctypes.c_uint32, ctypes.c_void_p)(vtable[2])
    count_classes = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p)(vtable[4])
    get_class_info = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_int32,
                                      ctypes.POINTER(PClassInfo))(vtable[5])
    for index in range(count_classes(factory)):
        info = PClassInfo()
        if get_class_info(factory, index, ctypes.byref(info)) != 0:
            continue
        print(json.dumps({"classID": bytes(info.cid).hex().upper(),
                          "category": info.category.decode("utf-8"),
                          "name": info.name.decode("utf-8")}, ensure_ascii=False))
    release(factory)
    lib.ModuleExit.restype = ctypes.c_bool
    lib.ModuleExit()


if __name__ == "__main__":
    main(sys.argv[1])
