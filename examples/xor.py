"""Trains a 2-4-1 network on XOR through the zembra module and prints its answers."""
import sys

import zembra

data = [([0, 0], [0]), ([0, 1], [1]), ([1, 0], [1]), ([1, 1], [0])]

with zembra.Net([2, 4, 1], [zembra.SIGMOID, zembra.SOFTSIGN, zembra.SIGMOID]) as net:
    net.rate, net.momentum = 0.5, 0.9
    for epoch in range(3000):
        error = sum(net.train(inputs, targets)[1] for inputs, targets in data) / len(data)
    print(f"mean error after {epoch + 1} epochs: {error:.2e}")
    right = 0
    for inputs, targets in data:
        output = net.exec(inputs)[0]
        right += round(output) == targets[0]
        print(f"{inputs[0]} xor {inputs[1]} -> {output:.4f}")

print(f"{right} of 4 right")
sys.exit(0 if right == 4 else 1)
