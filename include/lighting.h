// Light and material parameters as the entries set them, and the terms
// lighting derives from them.
#pragma once

#include <cstdint>

struct GLContext;

// One per light. EyePosition and SpotDirection are fixed with the modelview
// in force when they are set; later matrix changes do not move the light.
struct LightSource {
    float Ambient[4];  // internal units, not clamped
    float Diffuse[4];
    float Specular[4];
    float Position[4];     // as passed, object coordinates
    float EyePosition[4];  // Position through the modelview in force when set
    float SpotDirection[4];  // as transformed when set; what glGetLight returns
    float SpotExponent;      // 0 .. 128
    float SpotCutoff;        // 0 .. 90, or 180
    float ConstantAttenuation;  // the attenuations are never negative
    float LinearAttenuation;
    float QuadraticAttenuation;
};

// One per face.
struct MaterialState {
    float Ambient[4];  // reflectances are kept unscaled
    float Diffuse[4];
    float Specular[4];
    float Emission[4];  // internal units
    float Shininess;    // 0 .. 128
    float AmbientIndex;
    float SpecularIndex;
    float DiffuseIndex;
    float IndexOffset;
    float IndexShift;
};

// Which parts of a material a change touched.
enum : uint32_t {
    MaterialAmbientChanged = 0x1,
    MaterialDiffuseChanged = 0x2,
    MaterialSpecularChanged = 0x4,
    MaterialEmissionChanged = 0x8,
    MaterialShininessChanged = 0x10,
    MaterialIndexesChanged = 0x20,
    MaterialAllChanged = 0x3F,
};

struct LightModel {
    float Ambient[4];  // internal units
    uint8_t LocalViewer;
    uint8_t TwoSide;
};

// x^e sampled at 256 points from the threshold at which x^e reaches 0.0007.
struct SpecularTable {
    int32_t RefCount;
    float Threshold;
    float Scale;
    float Exponent;
    float Values[256];
};

struct SpecularCacheEntry {
    float Exponent;
    SpecularTable* Table;
};

// Sorted by ascending exponent; grows by reallocation.
struct SpecularTableCache {
    int32_t Count;
    int32_t Capacity;
    SpecularCacheEntry Entries[];
};

struct LightRecord {
    float FrontAmbientProduct[3];
    float FrontDiffuseProduct[3];
    float FrontSpecularProduct[3];
    float BackAmbientProduct[3];
    float BackDiffuseProduct[3];
    float BackSpecularProduct[3];
    LightSource* LightSourcePtr;
    float ConstantAttenuation;
    float LinearAttenuation;
    float QuadraticAttenuation;
    float CachedSpotExponent;
    float LightEyePosition[4];
    float SpotDirectionUnit[3];
    float SpotCosCutoff;
    float ConstantAttenuationRecip;
    uint8_t IsSpot;
    float HalfVector[4];      // w = 0
    float LightDirection[4];  // w = 0
    float ObjectHalfVector[4];
    float ObjectLightDirection[4];
    float SpecularLuminance;  // colour-index lighting
    float DiffuseLuminance;
    LightRecord* LightNext;  // next enabled light
    float* SpotValues;
    float SpotThreshold;
    float SpotScale;
    SpecularTable* SpotTableRef;
    uint8_t NeedsGeneral;
};

struct MaterialDerived {
    float SceneColor[3];
    float CachedShininess;  // -1.0 until the first derivation
    float* SpecularValues;
    float SpecularThreshold;
    float SpecularScale;
    SpecularTable* SpecularTableRef;
    float MaterialAlpha;
    float DiffuseIndexDelta;
    float SpecularIndexDelta;
    float* IndexOffsetSource;
};

struct LightingDerived {
    LightRecord* LightRecords;  // MaxLights records
    MaterialDerived FrontMaterialDerived;
    MaterialDerived BackMaterialDerived;
    LightRecord* EnabledLights;  // head of the enabled chain
    MaterialState* ColorMaterialTarget;
    MaterialDerived* ColorMaterialTargetDerived;
    SpecularTableCache* SpecularTables;
    float AmbientSceneColor[4];
};

// Re-derives at once the lighting terms that depend on the changed parts of
// each face's material, without waiting for validation: material changes
// are allowed between glBegin and glEnd.
void MaterialChanged(GLContext* gc, uint32_t frontBits, uint32_t backBits);
// The colour-material picker (ColorMaterialPicker) and the unlit colour
// procedure it installs in ColorChangedProc.
void PickColorMaterialProcs(GLContext* gc);
void ApplyCurrentColorUnlit(GLContext* gc);
