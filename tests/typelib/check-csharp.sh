#!/bin/sh
# Compiles the C# declarations as a library with warnings as errors, then a
# checker against it, and runs the checker.
# Usage: check-csharp.sh <mcs> <mono> <declarations.cs> <checker.cs> <work folder>
set -e
mcs=$1 mono=$2 decl=$3 checker=$4 work=$5
mkdir -p "$work"
"$mcs" -nologo -target:library -warnaserror+ -out:"$work/NorvAudioWriter.Interop.dll" "$decl"
"$mcs" -nologo -warnaserror+ -r:"$work/NorvAudioWriter.Interop.dll" -out:"$work/CheckDeclarations.exe" "$checker"
cd "$work"
exec "$mono" CheckDeclarations.exe
