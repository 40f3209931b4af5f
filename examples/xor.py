"""Trains a 2-4-1 network on XOR through the zembra package and prints its answers."""
import sys

import zembra

X = [[0, 0], [0, 1], [1, 0], [1, 1]]
T = [[0], [1], [1], [0]]

with zembra.Net([2, 4, 1], [zembra.SIGMOID, zembra.SOFTSIGN, zembra.SIGMOID]) as net:
    net.rate, net.momentum = 0.5, 0.9
    # The four cases in the same order every epoch, as the C and C++ examples do.
    history = net.fit(X, T, 3000, shuffle=False)
    last = history[-1]
    print(f"after {last.epoch} epochs: error figure {last.error:.2e}, mse {last.mse:.2e}")
    right = 0
    for inputs, outputs, targets in zip(X, net.predict(X), T):
        right += round(outputs[0]) == targets[0]
        print(f"{inputs[0]} xor {inputs[1]} -> {outputs[0]:.4f}")

print(f"{right} of 4 right")
sys.exit(0 if right == 4 else 1)
