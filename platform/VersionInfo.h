// The version information of a program file: a block that the build
// embeds in the file as an ELF section (cmake/VersionBlock.cmake), read
// back with the three calls of the Windows version library.
//
// The block, all integers little-endian:
//   "TAVVERS1"                   8 bytes, the magic
//   size                         4 bytes, the whole block, header included
//   count                        4 bytes, the number of pairs
//   language and code page       8 characters, e.g. "040C04E4"
//   count pairs of NUL-terminated key and value texts
#pragma once

#include "platform/RasRecords.h"

#include <cstddef>
#include <cstdint>

typedef unsigned int UINT;

// The name of the section that holds the block.
#define TAVELO_VERSION_SECTION ".tavelo.version"

// The size of the version block of the file at path, 0 when it has none
// (or is no ELF file, or cannot be read). *handle is set to 0.
DWORD GetFileVersionInfoSizeA(const char* path, DWORD* handle);

// Copies the block (at most len bytes, and only whole) into data.
BOOL GetFileVersionInfoA(const char* path, DWORD handle, DWORD len, void* data);

// Finds "\StringFileInfo\LLLLCCCC\Name" in a block that GetFileVersionInfoA
// filled: *buffer points at the NUL-terminated value inside the block,
// *len is its length in characters with the terminator.
BOOL VerQueryValueA(const void* block, const char* subBlock, void** buffer, UINT* len);

// The checked form of the block parser, over a buffer of known size
// (used by VerQueryValueA and by the fuzz target): true when the block is
// whole and well formed.
bool VersionBlockValid(const void* block, size_t size);

// Finds the section named name in an ELF image held in memory; every
// offset is checked against size. Sets *offset and *length on success.
bool FindElfSection(const unsigned char* image, size_t size, const char* name, size_t* offset,
                    size_t* length);
