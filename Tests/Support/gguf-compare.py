#!/usr/bin/env python3
"""Reads a llama checkpoint (config.json, tokenizer.json, tokenizer_config.json, model.safetensors) and the GGUF
file made of it, with numpy and a GGUF reader of its own, and compares them: the model's sizes, the vocabulary,
merges, special tokens and chat template, and every tensor (named as llama.cpp reads it, dimensions innermost
first, f16 matrices exactly as numpy rounds, f32 norms as they were; the query and key rows back in the
checkpoint's order after undoing llama.cpp's rotary reordering).
Usage: gguf-compare.py CHECKPOINT GGUF   prints "ok N" (N tensors) or fails with what differed."""
import json
import struct
import sys

import numpy as np

source, path = sys.argv[1], sys.argv[2]
config = json.load(open(source + "/config.json"))
tokenizer = json.load(open(source + "/tokenizer.json"))
settings = json.load(open(source + "/tokenizer_config.json"))

g = open(path, "rb").read()
at = 0


def take(fmt):
    global at
    values = struct.unpack_from("<" + fmt, g, at)
    at += struct.calcsize("<" + fmt)
    return values[0] if len(values) == 1 else values


def text():
    global at
    n = take("Q")
    s = g[at:at + n].decode("utf-8")
    at += n
    return s


SCALARS = {0: "B", 1: "b", 2: "H", 3: "h", 4: "I", 5: "i", 6: "f", 7: "?", 10: "Q", 11: "q", 12: "d"}


def value(kind):
    if kind in SCALARS:
        return take(SCALARS[kind])
    if kind == 8:
        return text()
    assert kind == 9, kind
    inner, count = take("I"), take("Q")
    return [value(inner) for _ in range(count)]


assert g[:4] == b"GGUF", g[:4]
at = 4
version, tensor_count, key_count = take("I"), take("Q"), take("Q")
assert version == 3, version
meta = {}
for _ in range(key_count):
    key = text()
    assert key not in meta, key
    meta[key] = value(take("I"))
infos = []
for _ in range(tensor_count):
    name = text()
    dims = take("I")
    ne = [take("Q") for _ in range(dims)]
    infos.append((name, ne, take("I"), take("Q")))
alignment = meta.get("general.alignment", 32)
data = (at + alignment - 1) // alignment * alignment

heads, embedding = config["num_attention_heads"], config["hidden_size"]
kv_heads = config.get("num_key_value_heads", heads)
expected_meta = {
    "general.architecture": "llama",
    "llama.vocab_size": config["vocab_size"],
    "llama.context_length": config["max_position_embeddings"],
    "llama.embedding_length": embedding,
    "llama.block_count": config["num_hidden_layers"],
    "llama.feed_forward_length": config["intermediate_size"],
    "llama.attention.head_count": heads,
    "llama.attention.head_count_kv": kv_heads,
    "llama.rope.dimension_count": embedding // heads,
    "tokenizer.ggml.model": "gpt2",
    "tokenizer.chat_template": settings["chat_template"],
}
for key, want in expected_meta.items():
    assert meta.get(key) == want, (key, meta.get(key), want)
assert np.float32(meta["llama.rope.freq_base"]) == np.float32(config.get("rope_theta", 10000.0))
assert np.float32(meta["llama.attention.layer_norm_rms_epsilon"]) == np.float32(config["rms_norm_eps"])
pre = tokenizer["pre_tokenizer"]
assert meta["tokenizer.ggml.pre"] == ("smollm" if pre["type"] == "Sequence" else "gpt2"), meta["tokenizer.ggml.pre"]

by_id = {i: t for t, i in tokenizer["model"]["vocab"].items()}
special = {}
for added in tokenizer["added_tokens"]:
    by_id[added["id"]] = added["content"]
    special[added["id"]] = 3 if added["special"] else 4
tokens = [by_id.get(i, "[PAD%d]" % i) for i in range(config["vocab_size"])]
types = [special.get(i, 1 if i in by_id else 5) for i in range(config["vocab_size"])]
assert meta["tokenizer.ggml.tokens"] == tokens, "tokens differ"
assert meta["tokenizer.ggml.token_type"] == types, "token types differ"
merges = [m if isinstance(m, str) else " ".join(m) for m in tokenizer["model"]["merges"]]
assert meta["tokenizer.ggml.merges"] == merges, "merges differ"
ids = {t: i for i, t in enumerate(tokens)}
for kind, key in (("bos", "bos_token_id"), ("eos", "eos_token_id"), ("unk", "unknown_token_id"),
                  ("pad", "padding_token_id")):
    token = settings.get(kind + "_token")
    token = token["content"] if isinstance(token, dict) else token
    assert meta.get("tokenizer.ggml." + key) == ids[token], (key, meta.get("tokenizer.ggml." + key), ids[token])

raw = open(source + "/model.safetensors", "rb").read()
n = struct.unpack("<Q", raw[:8])[0]
header = json.loads(raw[8:8 + n])
want = {}
for k, t in header.items():
    if k == "__metadata__" or k.endswith("rotary_emb.inv_freq"):
        continue
    a, b = t["data_offsets"]
    chunk = raw[8 + n + a:8 + n + b]
    if t["dtype"] == "F32":
        v = np.frombuffer(chunk, "<f4")
    elif t["dtype"] == "F16":
        v = np.frombuffer(chunk, "<f2").astype(np.float32)
    else:
        v = (np.frombuffer(chunk, "<u2").astype(np.uint32) << 16).view("<f4")
    want[k] = v.reshape(t["shape"])

PARTS = {"attn_norm": "input_layernorm", "attn_q": "self_attn.q_proj", "attn_k": "self_attn.k_proj",
         "attn_v": "self_attn.v_proj", "attn_output": "self_attn.o_proj", "ffn_norm": "post_attention_layernorm",
         "ffn_gate": "mlp.gate_proj", "ffn_up": "mlp.up_proj", "ffn_down": "mlp.down_proj"}
TOP = {"token_embd.weight": "model.embed_tokens.weight", "output_norm.weight": "model.norm.weight",
       "output.weight": "lm_head.weight"}


def checkpoint_name(name):
    if name in TOP:
        return TOP[name]
    blk, layer, part, kind = name.split(".")
    assert blk == "blk", name
    return "model.layers.%s.%s.%s" % (layer, PARTS[part], kind)


def unpermute(w, n_head):
    # llama.cpp's converter: reshape(n_head, 2, rows/n_head/2, in).swapaxes(1, 2); this is its inverse.
    return w.reshape(n_head, w.shape[0] // n_head // 2, 2, *w.shape[1:]).swapaxes(1, 2).reshape(w.shape)


seen = set()
for name, ne, kind, offset in infos:
    hf = checkpoint_name(name)
    w = want[hf]
    assert tuple(reversed(ne)) == w.shape, (name, ne, w.shape)
    assert kind == (1 if w.ndim >= 2 else 0), (name, kind)
    assert offset % alignment == 0, name
    count = int(np.prod(ne))
    v = np.frombuffer(g, "<f2" if kind == 1 else "<f4", count, data + offset).reshape(w.shape)
    if name.endswith("attn_q.weight"):
        v = unpermute(v, heads)
    elif name.endswith("attn_k.weight"):
        v = unpermute(v, kv_heads)
    expected = w.astype(np.float16) if kind == 1 else w.astype(np.float32)
    assert np.array_equal(v, expected), name
    seen.add(hf)
assert seen == set(want), sorted(set(want) ^ seen)
print("ok", len(seen))
