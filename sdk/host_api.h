// The host's effect interface as this module sees it.
//
// This header is our own stand-in for the host vendor's interface: the
// records the host hands to EntryPointFunc, the utility callbacks, the
// add-parameter callback, the suite broker and the 8-bit iteration suite.
// Every assumption about record layout lives in this folder; code outside it
// uses only the names declared here, so building against the vendor's kit
// means replacing this folder and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef int32_t PF_Err;    // 0 for success
typedef int32_t PF_Cmd;    // command selector; the dispatcher compares it as unsigned
typedef int32_t PF_Fixed;  // signed 16.16 fixed point: value x 65536
typedef int32_t A_long;
typedef void** PF_Handle;  // points at the block's pointer: one dereference reaches the block
typedef void* PF_ProgPtr;  // the host's opaque effect reference

constexpr PF_Err PF_Err_NONE = 0;
constexpr PF_Err PF_Err_OUT_OF_MEMORY = 4;
constexpr PF_Err PF_Err_INTERNAL_STRUCT_DAMAGED = 512;  // the host gave no handle
constexpr PF_Err PF_Err_BAD_CALLBACK_PARAM = 516;       // a host service or a required pointer is missing

enum : PF_Cmd {
    PF_Cmd_ABOUT = 0,
    PF_Cmd_GLOBAL_SETUP = 1,
    PF_Cmd_UNUSED_0 = 2,
    PF_Cmd_GLOBAL_SETDOWN = 3,
    PF_Cmd_PARAMS_SETUP = 4,
    PF_Cmd_SEQUENCE_SETUP = 5,
    PF_Cmd_SEQUENCE_RESETUP = 6,
    PF_Cmd_SEQUENCE_FLATTEN = 7,
    PF_Cmd_SEQUENCE_SETDOWN = 8,
    PF_Cmd_DO_DIALOG = 9,
    PF_Cmd_FRAME_SETUP = 10,
    PF_Cmd_RENDER = 11,
    PF_Cmd_FRAME_SETDOWN = 12,
};

// Sizes of the host's fixed text fields, terminator included.
enum : int {
    PF_MAX_NAME_LEN = 32,     // parameter names, value strings, descriptions
    PF_RETURN_MSG_LEN = 256,  // PF_OutData::return_msg
};

// Out-flag bits the effect declares at global setup.
enum : int32_t {
    PF_OutFlag_PIX_INDEPENDENT = 0x400,
    PF_OutFlag_USE_OUTPUT_EXTENT = 0x40,
};

// Parameter types and flags used by the slider.
enum : int32_t {
    PF_Param_LAYER = 0,
    PF_Param_FIX_SLIDER = 2,
};
enum : int32_t {
    PF_ParamFlag_SUPERVISE = 0x40,
};

// One 8-bit pixel, in the host's channel order.
struct PF_Pixel {
    uint8_t alpha;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

struct PF_Rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// An image ("world"): width x height pixels, rows rowbytes apart. Rows may
// end in padding (rowbytes > width x 4).
struct PF_LayerDef {
    int32_t width;
    int32_t height;
    int32_t rowbytes;
    PF_Pixel* data;
    PF_Rect extent_hint;  // the part of the world the host wants rendered
};
typedef PF_LayerDef PF_EffectWorld;

struct PF_FixedSliderDef {
    PF_Fixed value;
    char value_str[PF_MAX_NAME_LEN];
    char value_desc[PF_MAX_NAME_LEN];
    PF_Fixed valid_min;
    PF_Fixed valid_max;
    PF_Fixed slider_min;
    PF_Fixed slider_max;
    PF_Fixed dephault;
    int16_t precision;
    int16_t display_flags;
};

union PF_ParamDefUnion {
    PF_LayerDef ld;
    PF_FixedSliderDef fd;
};

struct PF_ParamDef {
    int32_t uu_id;  // parameter id
    int32_t param_type;
    char name[PF_MAX_NAME_LEN];
    int32_t flags;
    PF_ParamDefUnion u;
};

// Utility callbacks. Formatted print follows printf rules; the host bounds it
// by the return-message buffer. String copy is bounded by a name field. The
// handle-size query gives the byte count of a handle's block, and 0 for a
// handle the host did not make (or has disposed).
struct PF_UtilCallbacks {
    int (*ansi_sprintf)(char* dst, const char* format, ...);
    char* (*ansi_strcpy)(char* dst, const char* src);
    PF_Handle (*host_new_handle)(uint64_t size);
    void (*host_dispose_handle)(PF_Handle handle);
    uint64_t (*host_get_handle_size)(PF_Handle handle);
};

typedef PF_Err (*PF_AddParamFunc)(PF_ProgPtr effect_ref, A_long index, PF_ParamDef* def);

// The suite broker: acquire a suite by name and version, release it again.
struct SPBasicSuite {
    int32_t (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    int32_t (*ReleaseSuite)(const char* name, int32_t version);
};

// Per-pixel function called by the iteration suite. x and y give the pixel's
// position; in and out are the source and destination pixels at it.
typedef PF_Err (*PF_IteratePixel8Func)(void* refcon, A_long x, A_long y, PF_Pixel* in, PF_Pixel* out);

#define kPFIterate8Suite "PF Iterate8 Suite"
#define kPFIterate8SuiteVersion1 1

struct PF_Iterate8Suite1 {
    // Calls pix_fn for every pixel of dst (or of area, when given) with the
    // source pixel at the same position. src and dst may be one world.
    // Reports progress from progress_base to progress_final and returns the
    // first non-zero per-pixel result, or 0.
    PF_Err (*iterate)(struct PF_InData* in_data, A_long progress_base, A_long progress_final, PF_LayerDef* src,
                      const PF_Rect* area, void* refcon, PF_IteratePixel8Func pix_fn, PF_LayerDef* dst);
};

struct PF_InData {
    PF_AddParamFunc add_param;
    PF_ProgPtr effect_ref;
    PF_UtilCallbacks* utils;
    PF_Handle sequence_data;
    SPBasicSuite* pica_basicP;
    void* host_private;  // the host's own; the effect never reads it
};

struct PF_OutData {
    uint32_t my_version;
    int32_t out_flags;
    int32_t num_params;
    PF_Handle sequence_data;
    char return_msg[PF_RETURN_MSG_LEN];
};

// The one function a module exports.
typedef PF_Err (*PF_EntryPointFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                    PF_LayerDef* output);

}  // extern "C"

#if defined(_WIN32)
#define PF_EXPORT __declspec(dllexport)
#else
#define PF_EXPORT __attribute__((visibility("default")))
#endif
