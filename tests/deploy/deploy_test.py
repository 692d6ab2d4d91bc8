"""The deployment files: the Kubernetes manifest wires each pod's completion
index into --shard, and the Containerfile installs the package that
scripts/package.sh builds. Static checks: no container tool or cluster runs."""

import fnmatch
import re
import sys
import unittest

import yaml

ROOT = sys.argv.pop(1)


class PortfolioJob(unittest.TestCase):
    def setUp(self):
        with open(f"{ROOT}/deploy/kubernetes/portfolio-job.yaml") as f:
            self.docs = {d["kind"]: d for d in yaml.safe_load_all(f)}
        self.job = self.docs["Job"]
        self.pod = self.job["spec"]["template"]["spec"]
        self.container = self.pod["containers"][0]
        self.env = {e["name"]: e for e in self.container["env"]}
        self.args = self.container["args"]

    def arg(self, option):
        return self.args[self.args.index(option) + 1]

    def expand(self, text, index):
        values = {"JOB_COMPLETION_INDEX": str(index), "SHARDS": self.env["SHARDS"]["value"]}
        return re.sub(r"\$\((\w+)\)", lambda m: values[m.group(1)], text)

    def test_indexed_job_with_one_shard_count(self):
        spec = self.job["spec"]
        self.assertEqual(spec["completionMode"], "Indexed")
        self.assertEqual(spec["parallelism"], spec["completions"])
        self.assertEqual(self.env["SHARDS"]["value"], str(spec["completions"]))

    def test_completion_index_is_the_shard_and_names_the_output(self):
        field = self.env["JOB_COMPLETION_INDEX"]["valueFrom"]["fieldRef"]["fieldPath"]
        self.assertEqual(field, "metadata.annotations['batch.kubernetes.io/job-completion-index']")
        self.assertEqual(self.args[0], "scan")
        n = self.job["spec"]["completions"]
        shards = [self.expand(self.arg("--shard"), k) for k in range(n)]
        self.assertEqual(shards, [f"{k}/{n}" for k in range(n)])
        outputs = {self.expand(self.arg("--output"), k) for k in range(n)}
        self.assertEqual(len(outputs), n)  # each pod its own file
        self.assertIn("--resume", self.args)

    def test_list_from_the_config_map_and_output_on_the_volume(self):
        mounts = {m["name"]: m["mountPath"] for m in self.container["volumeMounts"]}
        volumes = {v["name"]: v for v in self.pod["volumes"]}
        listed = self.arg("--from")
        list_volume = next(n for n, p in mounts.items() if listed.startswith(p + "/"))
        config_map = volumes[list_volume]["configMap"]["name"]
        self.assertEqual(config_map, self.docs["ConfigMap"]["metadata"]["name"])
        self.assertIn(listed.rsplit("/", 1)[1], self.docs["ConfigMap"]["data"])
        output = self.arg("--output")
        out_volume = next(n for n, p in mounts.items() if output.startswith(p + "/"))
        self.assertIn("persistentVolumeClaim", volumes[out_volume])


class Containerfile(unittest.TestCase):
    def test_installs_the_package_that_package_sh_builds(self):
        with open(f"{ROOT}/deploy/Containerfile") as f:
            text = f.read()
        with open(f"{ROOT}/scripts/package.sh") as f:
            package_sh = f.read()
        built = re.search(r"build/release/package/quorvane_VERSION_ARCH\.deb", package_sh)
        self.assertIsNotNone(built, "package.sh no longer says where the package goes")
        copied = re.search(r"^COPY (\S+) /tmp/$", text, re.M).group(1)
        self.assertTrue(fnmatch.fnmatch("build/release/package/quorvane_1.0.0_amd64.deb", copied))
        self.assertRegex(text, r"apt-get install -y --no-install-recommends /tmp/quorvane_\*\.deb")
        self.assertIn('ENTRYPOINT ["/usr/bin/quorvane-cli"]', text)


if __name__ == "__main__":
    unittest.main()
