// std_lightskin.fx: lit, textured skinned meshes (48-byte vertices, 26 bones a batch)
// One of the engine's standard effects. Parameter names are the ones the
// renderer fills; fog comes from "FogRange" (the fog colour is the device's).
float4x4 WorldViewProject;
float4x4 WorldView;
float4x4 ViewProject;
float4x4 View;
float3 Lights[8];      // four lights: position, then colour times intensity
float3 Ambient;
float4 mtlColor[3] = { {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1} };
float4 FogRange = {1, 0, 0, 0};
float4 time;
texture tex0;
sampler Sampler0 = sampler_state {
  Texture = <tex0>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
  AddressU = Wrap; AddressV = Wrap;
};

float4x3 World[26];   // the bone palette of the batch drawn
struct SkinResult { float3 pos; float3 normal; float3 tangent; };
SkinResult Skin(float4 pos, float3 weights, float4 bones, float3 normal, float3 tangent) {
  int4 b = D3DCOLORtoUBYTE4(bones);
  float4 w = float4(weights, 1.0 - weights.x - weights.y - weights.z);
  SkinResult r;
  r.pos = mul(pos, World[b.x]) * w.x + mul(pos, World[b.y]) * w.y + mul(pos, World[b.z]) * w.z + mul(pos, World[b.w]) * w.w;
  r.normal = normalize(mul(normal, (float3x3)World[b.x]) * w.x + mul(normal, (float3x3)World[b.y]) * w.y +
                       mul(normal, (float3x3)World[b.z]) * w.z + mul(normal, (float3x3)World[b.w]) * w.w);
  r.tangent = mul(tangent, (float3x3)World[b.x]) * w.x + mul(tangent, (float3x3)World[b.y]) * w.y +
              mul(tangent, (float3x3)World[b.z]) * w.z + mul(tangent, (float3x3)World[b.w]) * w.w;
  return r;
}
float3 Lighting(float3 p, float3 n) {
  float3 sum = Ambient;
  for (int i = 0; i < 4; i++) {
    float3 d = Lights[2 * i] - p;
    float len = length(d);
    if (len > 0.0001) sum += Lights[2 * i + 1] * saturate(dot(n, d / len));
  }
  return saturate(sum);
}
float FogFactor(float viewDepth) { return saturate(FogRange.x + FogRange.y * abs(viewDepth)); }
struct LitOut {
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
  float3 light : COLOR0;
  float fog : FOG;
};

// Bones are world matrices: the skinned vertex is in world space, as are the
// lights of a frame with several matrices.
LitOut VS(float4 pos : POSITION, float3 weights : BLENDWEIGHT, float4 bones : BLENDINDICES,
          float3 normal : NORMAL, float2 uv : TEXCOORD0) {
  SkinResult s = Skin(pos, weights, bones, normal, float3(1, 0, 0));
  LitOut o;
  o.pos = mul(float4(s.pos, 1), ViewProject);
  o.uv = uv;
  o.light = Lighting(s.pos, s.normal);
  o.fog = FogFactor(mul(float4(s.pos, 1), View).z);
  return o;
}
float4 PS(float2 uv : TEXCOORD0, float3 light : COLOR0) : COLOR0 {
  float4 t = tex2D(Sampler0, uv) * mtlColor[0];
  return float4(t.rgb * light, t.a * mtlColor[2].x);
}

technique Main {
  pass P0 {
    VertexShader = compile vs_2_0 VS();
    PixelShader = compile ps_2_0 PS();
  }
}
