// Copies the page's two variable fonts and their licence texts from the npm
// packages into ui/fonts/ (git-ignored). Run by scripts/setup.sh.
import { copyFileSync, mkdirSync, existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const fonts = join(root, "node_modules", "@fontsource-variable");
const target = join(root, "ui", "fonts");

const files = [
  ["saira/files/saira-latin-wdth-normal.woff2", "saira-latin-wdth-normal.woff2"],
  ["saira/LICENSE", "Saira-OFL.txt"],
  ["jetbrains-mono/files/jetbrains-mono-latin-wght-normal.woff2", "jetbrains-mono-latin-wght-normal.woff2"],
  ["jetbrains-mono/LICENSE", "JetBrainsMono-OFL.txt"],
];

mkdirSync(target, { recursive: true });
for (const [from, to] of files) {
  const source = join(fonts, from);
  if (!existsSync(source)) {
    console.error(`copy-fonts: missing ${source} (run npm ci first)`);
    process.exit(1);
  }
  copyFileSync(source, join(target, to));
}
console.log(`copy-fonts: ${files.length} files in ui/fonts/`);
