#!/usr/bin/env python3
"""Writes a recognition model with its elementwise steps folded away.

The detector and the line reader follow nearly every convolution with a
scale and a shift by single learnt numbers, then hard-swish written as four
steps (x * clip(x + 3, 0, 6) / 6), then another scale and shift. The runtime
fuses none of them: each is one more pass over the whole feature map, and
together they took about half of a line's reading. Here, exactly in arithmetic (the
results differ only in rounding):

- a scale and shift right after a convolution go into its weights and bias;
- the four steps of hard-swish become x * hard_sigmoid(x);
- a scale and shift right before a convolution go into its weights (the
  shift into its bias too where it pads nothing; with padding the shift
  stays, divided by the scale, since the padding is zeros, not the shift).

    python3 fold-model.py <model.onnx> <out.onnx>
"""
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper


def main(source, target):
    model = onnx.load(source)
    graph = model.graph
    nodes = list(graph.node)
    constants = {}  # output name -> (node, array), for Constant nodes
    for node in nodes:
        if node.op_type == "Constant" and len(node.attribute) == 1 and node.attribute[0].name == "value":
            constants[node.output[0]] = (node, numpy_helper.to_array(node.attribute[0].t))
    graph_outputs = {o.name for o in graph.output}

    def consumers_of(name):
        return [n for n in nodes if name in n.input]

    def single_number(node):
        """The number a Mul or Add takes besides its one non-constant input,
        and that input; none when it is not a single number."""
        known = [i for i in node.input if i in constants]
        other = [i for i in node.input if i not in constants]
        if len(known) != 1 or len(other) != 1:
            return None
        value = constants[known[0]][1]
        if value.size != 1 or value.dtype != np.float32:
            return None
        return float(value.reshape(())), other[0]

    def only_consumer(name, op_type):
        if name in graph_outputs:
            return None
        users = consumers_of(name)
        if len(users) != 1 or users[0].op_type != op_type:
            return None
        return users[0]

    def conv_parameters(conv):
        if len(conv.input) < 2 or conv.input[1] not in constants:
            return None
        if len(conv.input) > 2 and conv.input[2] not in constants:
            return None
        weights = constants[conv.input[1]][1].astype(np.float32)
        bias = constants[conv.input[2]][1].astype(np.float32) if len(conv.input) > 2 else None
        return weights, bias

    def set_constant(name, array):
        node, _ = constants[name]
        node.attribute[0].t.CopyFrom(numpy_helper.from_array(array.astype(np.float32), name))
        constants[name] = (node, array)

    def own_constant(conv, index):
        """Gives the convolution's input `index` a Constant of its own, so
        that a change to it reaches no other node."""
        name = conv.input[index]
        if sum(name in n.input for n in nodes) == 1:
            return
        fresh = name + "_folded_" + conv.output[0]
        copy = helper.make_node("Constant", [], [fresh], value=numpy_helper.from_array(constants[name][1], fresh))
        nodes.insert(nodes.index(conv), copy)
        constants[fresh] = (copy, constants[name][1])
        conv.input[index] = fresh

    def ensure_bias(conv, channels):
        if len(conv.input) > 2:
            own_constant(conv, 2)
            return
        name = conv.output[0] + "_folded_bias"
        made = helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.zeros(channels, np.float32), name))
        nodes.insert(nodes.index(conv), made)
        constants[name] = (made, np.zeros(channels, np.float32))
        conv.input.append(name)

    def rename_input(old, new):
        for n in nodes:
            for k, i in enumerate(n.input):
                if i == old:
                    n.input[k] = new

    removed = set()
    folded_after = folded_before = swishes = 0

    # A scale and shift after a convolution.
    for conv in [n for n in nodes if n.op_type == "Conv"]:
        if conv_parameters(conv) is None:
            continue
        mul = only_consumer(conv.output[0], "Mul")
        if mul is None or single_number(mul) is None:
            continue
        scale, _ = single_number(mul)
        add = only_consumer(mul.output[0], "Add")
        shift = single_number(add)[0] if add is not None and single_number(add) is not None else None
        weights, bias = conv_parameters(conv)
        own_constant(conv, 1)
        set_constant(conv.input[1], weights * np.float32(scale))
        ensure_bias(conv, weights.shape[0])
        bias = constants[conv.input[2]][1].astype(np.float32)
        bias = bias * np.float32(scale) + np.float32(shift if shift is not None else 0.0)
        set_constant(conv.input[2], bias)
        last = add if shift is not None else mul
        removed.update(id(n) for n in ([mul, add] if shift is not None else [mul]))
        rename_input(last.output[0], conv.output[0])
        folded_after += 1
    nodes = [n for n in nodes if id(n) not in removed]
    removed.clear()

    # Hard-swish in four steps: add 3, clip to 0..6, times x, over 6.
    for add in [n for n in nodes if n.op_type == "Add"]:
        found = single_number(add)
        if found is None or found[0] != 3.0:
            continue
        x = found[1]
        clip = only_consumer(add.output[0], "Clip")
        if clip is None:
            continue
        # Bounds as attributes (before opset 11) or as constant inputs.
        bounds = {a.name: helper.get_attribute_value(a) for a in clip.attribute}
        for key, at in (("min", 1), ("max", 2)):
            if len(clip.input) > at and clip.input[at] in constants and constants[clip.input[at]][1].size == 1:
                bounds[key] = float(constants[clip.input[at]][1].reshape(()))
            elif len(clip.input) > at:
                bounds[key] = None
        if bounds.get("min") != 0.0 or bounds.get("max") != 6.0:
            continue
        mul = only_consumer(clip.output[0], "Mul")
        if mul is None or sorted(mul.input) != sorted([x, clip.output[0]]):
            continue
        div = only_consumer(mul.output[0], "Div")
        if div is None or div.input[0] != mul.output[0] or div.input[1] not in constants:
            continue
        if constants[div.input[1]][1].size != 1 or float(constants[div.input[1]][1].reshape(())) != 6.0:
            continue
        gate = x + "_hard_sigmoid"
        sigmoid = helper.make_node("HardSigmoid", [x], [gate], alpha=1.0 / 6.0, beta=0.5)
        times = helper.make_node("Mul", [x, gate], [div.output[0]])
        at = nodes.index(add)
        nodes[at:at + 1] = [sigmoid, times]
        removed.update(id(n) for n in (clip, mul, div))
        swishes += 1
    nodes = [n for n in nodes if id(n) not in removed]
    removed.clear()

    # A scale and shift before a convolution.
    for mul in [n for n in nodes if n.op_type == "Mul"]:
        found = single_number(mul)
        if found is None:
            continue
        scale, source_name = found
        if scale == 0.0:
            continue
        add = only_consumer(mul.output[0], "Add")
        if add is None or single_number(add) is None:
            continue
        shift = single_number(add)[0]
        conv = only_consumer(add.output[0], "Conv")
        if conv is None or conv.input[0] != add.output[0] or conv_parameters(conv) is None:
            continue
        attributes = {a.name: helper.get_attribute_value(a) for a in conv.attribute}
        if attributes.get("auto_pad", b"NOTSET") not in (b"NOTSET", "NOTSET"):
            continue
        padless = all(p == 0 for p in attributes.get("pads", [0]))
        weights, _ = conv_parameters(conv)
        own_constant(conv, 1)
        set_constant(conv.input[1], weights * np.float32(scale))
        if padless:
            ensure_bias(conv, weights.shape[0])
            bias = constants[conv.input[2]][1].astype(np.float32)
            set_constant(conv.input[2], bias + np.float32(shift) * weights.reshape(weights.shape[0], -1).sum(axis=1))
            removed.update((id(mul), id(add)))
            conv.input[0] = source_name
        else:
            # The shift stays, on the unscaled input.
            known = [k for k, i in enumerate(add.input) if i in constants][0]
            fresh = add.output[0] + "_unscaled_shift"
            value = np.array(shift / scale, np.float32).reshape(constants[add.input[known]][1].shape)
            made = helper.make_node("Constant", [], [fresh], value=numpy_helper.from_array(value, fresh))
            nodes.insert(nodes.index(add), made)
            constants[fresh] = (made, value)
            add.input[known] = fresh
            add.input[1 - known] = source_name
            removed.add(id(mul))
        folded_before += 1
    nodes = [n for n in nodes if id(n) not in removed]

    # Constants no node reads any more.
    read = {i for n in nodes for i in n.input} | graph_outputs
    nodes = [n for n in nodes if not (n.op_type == "Constant" and n.output[0] not in read)]

    del graph.node[:]
    graph.node.extend(nodes)
    onnx.checker.check_model(model)
    onnx.save(model, target)
    print(f"folded {folded_after} scale-and-shift steps after convolutions, {folded_before} before, "
          f"{swishes} hard-swish steps into two", file=sys.stderr)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print("usage: fold-model.py <model.onnx> <out.onnx>", file=sys.stderr)
        sys.exit(2)
    main(sys.argv[1], sys.argv[2])
