#!/usr/bin/env python3
"""Writes the line reader with its output cut to the characters masking reads.

The reader's last layer scores some 6,600 characters, nearly all of them
Han, Kana and Hangul, at every step of a line; the program reads Latin and
Cyrillic text only, so those scores are never the reading it wants, and
their weights, their softmax and their decoding cost a tenth of a line's
reading and a 16 MB output a wide line. Here the last MatMul's columns, the
bias after it and the character list keep the blank, every character of
another script (letters, digits, punctuation, full-width forms, symbols)
and the space, in their order; the softmax then shares a step's certainty
among those alone.

    python3 keep-classes.py <model.onnx> <characters.txt> <out.onnx> <out-characters.txt>
"""
import sys

import numpy as np
import onnx
from onnx import numpy_helper

# Ideographs and the syllabaries written with them, which no line of a Latin
# or Cyrillic screen is read as.
DROPPED = (
    (0x1100, 0x11FF),  # Hangul jamo
    (0x3040, 0x30FF),  # Hiragana, Katakana
    (0x3100, 0x312F),  # Bopomofo
    (0x3130, 0x318F),  # Hangul compatibility jamo
    (0x3400, 0x4DBF),  # CJK extension A
    (0x4E00, 0x9FFF),  # CJK unified ideographs
    (0xAC00, 0xD7AF),  # Hangul syllables
    (0xF900, 0xFAFF),  # CJK compatibility ideographs
    (0x20000, 0x3FFFF),  # CJK extensions B and later
)


def dropped(entry):
    return len(entry) == 1 and any(lo <= ord(entry) <= hi for lo, hi in DROPPED)


def main(source, characters, target, target_characters):
    with open(characters, encoding="utf-8", newline="") as f:
        entries = f.read().split("\n")
    entries = [e[:-1] if e.endswith("\r") else e for e in entries]
    if entries and entries[-1] == "":
        entries.pop()  # the final line feed ends the last entry
    kept = [i for i, e in enumerate(entries) if not dropped(e)]
    # Class 0 is the blank, 1 … n the list, n + 1 the space.
    classes = [0] + [i + 1 for i in kept] + [len(entries) + 1]

    model = onnx.load(source)
    graph = model.graph
    nodes = list(graph.node)
    made_by = {o: n for n in nodes for o in n.output}
    constants = {n.output[0]: n for n in nodes if n.op_type == "Constant"}
    initializers = {i.name: i for i in graph.initializer}

    def array(name):
        if name in constants:
            return numpy_helper.to_array(constants[name].attribute[0].t)
        return numpy_helper.to_array(initializers[name])

    def replace(name, value):
        tensor = numpy_helper.from_array(value.astype(np.float32), name)
        if name in constants:
            constants[name].attribute[0].t.CopyFrom(tensor)
        else:
            initializers[name].CopyFrom(tensor)

    if len(graph.output) != 1:
        sys.exit("the model has more than one output")
    softmax = made_by.get(graph.output[0].name)
    add = made_by.get(softmax.input[0]) if softmax is not None and softmax.op_type == "Softmax" else None
    if add is None or add.op_type != "Add":
        sys.exit("the model does not end in a MatMul, an Add and a Softmax")
    matmul_input = [i for i in add.input if i in made_by and made_by[i].op_type == "MatMul"]
    bias = [i for i in add.input if i in constants or i in initializers]
    if len(matmul_input) != 1 or len(bias) != 1:
        sys.exit("the model does not end in a MatMul, an Add and a Softmax")
    matmul = made_by[matmul_input[0]]
    weights_name = matmul.input[1]
    weights, bias_values = array(weights_name), array(bias[0])
    total = len(entries) + 2
    if weights.ndim != 2 or weights.shape[1] != total or bias_values.shape != (total,):
        sys.exit(f"the last layer scores {weights.shape[-1]} classes, the list gives {total}")
    if sum(1 for n in nodes if weights_name in n.input) != 1 or sum(1 for n in nodes if bias[0] in n.input) != 1:
        sys.exit("the last layer's weights are shared")
    replace(weights_name, weights[:, classes])
    replace(bias[0], bias_values[classes])
    last = graph.output[0].type.tensor_type.shape.dim[-1]
    last.Clear()
    last.dim_value = len(classes)

    onnx.checker.check_model(model)
    onnx.save(model, target)
    with open(target_characters, "w", encoding="utf-8", newline="") as f:
        f.write("".join(entries[i] + "\n" for i in kept))
    print(f"kept {len(kept)} of {len(entries)} characters", file=sys.stderr)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print("usage: keep-classes.py <model.onnx> <characters.txt> <out.onnx> <out-characters.txt>", file=sys.stderr)
        sys.exit(2)
    main(*sys.argv[1:])
