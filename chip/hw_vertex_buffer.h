// The context's buffer of chip vertices and its submission to the chip's
// vertex port as triangle-list and strip commands.
#pragma once

#include <cstdint>

#include "include/gl_context.h"

// Vertices the buffer holds from HwVertexStart: the allocation leaves at
// least this many after its first 4,096-byte boundary.
enum : uint32_t {
    HwVertexCapacity = 16384,
    HwTriangleListMax = 252,  // vertices per command; the repeated last one makes 253
    HwStripMax = 255,         // a strip's commands after the first repeat the two vertices before them
};

// HwFlushTrianglesProc and HwFlushStripProc while the chip draws no
// triangles.
void HwFlushNone(GLContext* gc);

// HwFlushTrianglesProc: the buffer as independent triangles, without and
// with FIFO reservations, once or once per visible rectangle.
void FlushHwTriangles(GLContext* gc);
void FlushHwTrianglesWaiting(GLContext* gc);
void FlushHwTrianglesPerRect(GLContext* gc);
void FlushHwTrianglesPerRectWaiting(GLContext* gc);

// HwFlushStripProc: the buffer as one strip; clears HwStripContinues. The
// per-rectangle form sends it once per visible rectangle.
void FlushHwStrip(GLContext* gc);
void FlushHwStripPerRect(GLContext* gc);

// Sends what the buffer holds through the installed flush; a strip under
// way starts again from its last two vertices and keeps continuing.
void HwSendBufferedVertices(GLContext* gc);

// Makes room for count more vertices, flushing when the buffer is full.
// False when there is no buffer to write into.
bool HwReserveVertices(GLContext* gc, uint32_t count);

// Sends what is buffered and forgets any strip, before the flush
// procedures are replaced.
void HwDrainVertexBuffer(GLContext* gc);
