/* The interface between the lens effect and the host that loads it: plain C records and function tables with
 * fixed-width fields, shared by the effect and our stand-in host. Names start with EH_ (effect host).
 *
 * Protocol:
 * - The host calls the entry point with a selector; it answers 0 (EH_ERR_NONE) or an error code.
 * - Pixels are four channels in the order red, green, blue, alpha. 8-bit channels run 0..255, 16-bit channels
 *   0..65535, float channels are linear with 1.0 as full.
 * - A world's row bytes are at least width x pixel size; rows follow each other at row bytes.
 * - The effect reaches a world's pixels only through the pixel-data suite, which answers null for a depth the
 *   world does not have.
 * - The host copies a parameter definition, its name and its popup choice text during the add call; the effect
 *   may release them as soon as the call returns.
 * - Message text: at most 255 characters and a terminating zero. A render that writes a message text has
 *   failed, even when it returns 0.
 * - Handle and record sizes are 64-bit byte counts.
 * - Every callback gets the effect reference of the frame input back as its first argument. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define EH_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define EH_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

/* Selectors; any other selector is answered with 0 and nothing done. */
enum {
    EH_SELECTOR_ABOUT = 0,
    EH_SELECTOR_GLOBAL_SETUP = 1,
    EH_SELECTOR_PARAMS_SETUP = 4,
    EH_SELECTOR_SMART_PRE_RENDER = 23,
    EH_SELECTOR_SMART_RENDER = 24
};

/* Error codes. A host may answer any other non-zero code; the effect hands it back unchanged. */
typedef int32_t EH_Err;
enum {
    EH_ERR_NONE = 0,
    EH_ERR_OUT_OF_MEMORY = 1,
    EH_ERR_INTERNAL = 2,
    EH_ERR_BAD_PARAMETER = 3
};

#define EH_MESSAGE_TEXT_SIZE 256
#define EH_PARAM_NAME_SIZE 32

/* Global set-up answers. */
#define EH_EFFECT_VERSION_1_0 0x80000u
#define EH_OUT_FLAG_DEEP_COLOR_AWARE 0x2000000u
#define EH_OUT_FLAG2_SUPPORTS_SMART_RENDER 0x400u
#define EH_OUT_FLAG2_FLOAT_COLOR_AWARE 0x1000u

/* The host's own record of one effect instance; opaque to the effect. */
typedef struct EH_EffectRecord* EH_EffectRef;

typedef struct EH_Ratio {
    int32_t num;
    int32_t den; /* signed so that a negative factor can be seen and refused */
} EH_Ratio;

/* Empty when left >= right or top >= bottom. */
typedef struct EH_Rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} EH_Rect;

typedef struct EH_World {
    int32_t width;
    int32_t height;
    int32_t row_bytes;
    int32_t origin_x; /* place of the first pixel in the layer's frame */
    int32_t origin_y;
    void* host_data;  /* the host's own; the effect asks the pixel-data suite for pixels */
} EH_World;

typedef struct EH_Pixel8 {
    uint8_t red, green, blue, alpha;
} EH_Pixel8;
typedef struct EH_Pixel16 {
    uint16_t red, green, blue, alpha;
} EH_Pixel16;
typedef struct EH_PixelFloat {
    float red, green, blue, alpha;
} EH_PixelFloat;

/* Parameters. */
enum {
    EH_PARAM_LAYER = 0, /* the input layer, supplied by the host */
    EH_PARAM_SLIDER = 1,
    EH_PARAM_FLOAT_SLIDER = 2,
    EH_PARAM_POPUP = 3
};
#define EH_PARAM_UI_HIDDEN 8u     /* user-interface flag: not shown in the effect controls */
#define EH_PARAM_FLAG_CONSTANT 2u /* parameter flag: cannot vary in time */

typedef struct EH_SliderDef {
    int32_t value;
    int32_t valid_min;
    int32_t valid_max;
    int32_t slider_min;
    int32_t slider_max;
    int32_t default_value;
} EH_SliderDef;

typedef struct EH_FloatSliderDef {
    double value;
    float default_value;
    float valid_min;
    float valid_max;
    float slider_min;
    float slider_max;
    int16_t precision;
    int16_t display_flags;
    float curve_tolerance;
} EH_FloatSliderDef;

typedef struct EH_PopupDef {
    int32_t value; /* 1-based position of the chosen item */
    int16_t num_choices;
    int16_t default_value;
    const char* choices; /* the items joined with '|'; copied by the host during the add call */
} EH_PopupDef;

typedef struct EH_ParamDef {
    int32_t id;
    uint32_t ui_flags;
    int32_t kind;
    char name[EH_PARAM_NAME_SIZE];
    uint32_t flags;
    union {
        EH_SliderDef slider;
        EH_FloatSliderDef float_slider;
        EH_PopupDef popup;
    } u;
} EH_ParamDef;

/* index -1 appends. */
typedef EH_Err (*EH_AddParamFn)(EH_EffectRef effect, int32_t index, const EH_ParamDef* def);
typedef EH_Err (*EH_CheckoutParamFn)(EH_EffectRef effect, int32_t index, int32_t time, int32_t time_step,
                                     uint32_t time_scale, EH_ParamDef* def);
typedef EH_Err (*EH_CheckinParamFn)(EH_EffectRef effect, EH_ParamDef* def);
/* Copies the text with its terminator, cut to fit destination_size bytes. */
typedef EH_Err (*EH_CopyStringFn)(char* destination, size_t destination_size, const char* source);

/* Suites, acquired by name and version through the basic suite and released with the same pair. */
typedef struct EH_BasicSuite {
    EH_Err (*acquire_suite)(const char* name, int32_t version, const void** suite);
    EH_Err (*release_suite)(const char* name, int32_t version);
} EH_BasicSuite;

#define EH_ANSI_SUITE_NAME "PF ANSI Suite"
#define EH_ANSI_SUITE_VERSION 1
typedef struct EH_AnsiSuite1 {
    /* printf-style; the caller makes sure the result fits the buffer. Returns the characters written. */
    int32_t (*print)(char* buffer, const char* format, ...);
} EH_AnsiSuite1;

#define EH_HANDLE_SUITE_NAME "PF Handle Suite"
#define EH_HANDLE_SUITE_VERSION 2
typedef struct EH_HandleRecord* EH_Handle;
typedef struct EH_HandleSuite2 {
    EH_Handle (*new_handle)(uint64_t size); /* null when the host has no memory */
    void* (*lock_handle)(EH_Handle handle); /* null when it cannot be locked */
    void (*dispose_handle)(EH_Handle handle);
} EH_HandleSuite2;

#define EH_PIXEL_DATA_SUITE_NAME "PF Pixel Data Suite"
#define EH_PIXEL_DATA_SUITE_VERSION 1
/* Each gives the world's first pixel at its depth, or null when the world has another depth. The second
 * argument is reserved: pass null. */
typedef struct EH_PixelDataSuite1 {
    EH_Err (*get_pixel_data8)(EH_World* world, void* reserved, EH_Pixel8** pixels);
    EH_Err (*get_pixel_data16)(EH_World* world, void* reserved, EH_Pixel16** pixels);
    EH_Err (*get_pixel_data_float)(EH_World* world, void* reserved, EH_PixelFloat** pixels);
} EH_PixelDataSuite1;

/* Frame input: what the host tells the effect on every call. */
typedef struct EH_InData {
    EH_EffectRef effect;
    int32_t current_time;
    int32_t time_step;
    uint32_t time_scale;
    int32_t width;  /* layer width */
    int32_t height; /* layer height */
    EH_Ratio downsample_x;
    EH_Ratio downsample_y;
    const EH_BasicSuite* basic_suite;
    EH_AddParamFn add_param;
    EH_CheckoutParamFn checkout_param;
    EH_CheckinParamFn checkin_param;
    EH_CopyStringFn copy_string;
} EH_InData;

/* Frame output: what the effect answers. */
typedef struct EH_OutData {
    uint32_t version;
    int32_t num_params;
    uint32_t out_flags;
    uint32_t out_flags2;
    char message[EH_MESSAGE_TEXT_SIZE];
} EH_OutData;

/* Smart pre-render. */
typedef struct EH_RenderRequest {
    EH_Rect rect;
    uint32_t channel_mask;
} EH_RenderRequest;

typedef struct EH_CheckoutResult {
    EH_Rect result_rect;
    EH_Rect max_result_rect;
} EH_CheckoutResult;

typedef EH_Err (*EH_CheckoutLayerFn)(EH_EffectRef effect, int32_t index, int32_t checkout_id,
                                     const EH_RenderRequest* request, int32_t time, int32_t time_step,
                                     uint32_t time_scale, EH_CheckoutResult* result);

typedef struct EH_PreRenderExtra {
    EH_RenderRequest output_request; /* in: what the host wants of the effect */
    EH_Rect result_rect;             /* out */
    EH_Rect max_result_rect;         /* out */
    EH_CheckoutLayerFn checkout_layer;
} EH_PreRenderExtra;

/* Smart render. A world given out stays the host's; the effect never frees it. */
typedef EH_Err (*EH_CheckoutLayerPixelsFn)(EH_EffectRef effect, int32_t checkout_id, EH_World** pixels);
typedef EH_Err (*EH_CheckoutOutputFn)(EH_EffectRef effect, EH_World** output);

typedef struct EH_RenderExtra {
    EH_CheckoutLayerPixelsFn checkout_layer_pixels;
    EH_CheckoutOutputFn checkout_output;
} EH_RenderExtra;

/* The entry point. extra is an EH_PreRenderExtra for selector 23, an EH_RenderExtra for 24, else null. */
typedef EH_Err (*EH_EntryPointFn)(int32_t selector, EH_InData* in_data, EH_OutData* out_data, EH_ParamDef* params[],
                                  EH_World* output, void* extra);

EH_STATIC_ASSERT(sizeof(EH_Pixel8) == 4 && sizeof(EH_Pixel16) == 8 && sizeof(EH_PixelFloat) == 16,
                 "pixels are four packed channels");
EH_STATIC_ASSERT(sizeof(((EH_OutData*)0)->message) == 256, "message text of 256 bytes");
EH_STATIC_ASSERT(sizeof(((EH_ParamDef*)0)->name) == 32, "parameter name of 32 bytes");

#ifdef __cplusplus
}
#endif
#undef EH_STATIC_ASSERT
